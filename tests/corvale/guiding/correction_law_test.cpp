/*
 * Checks CorrectMove and MoveScope, which turn pixel errors into signed pulse lengths in
 * milliseconds. Each error is projected on the calibration vectors, divided by the pixel rates,
 * scaled by aggression and clipped to MinMove and MaxMove, with declination dead band, backlash,
 * blocks and shift applied on the way. CorrectionState carries direction and totals from call to
 * call, and RecordingDispatcher captures each dispatched pulse pair. At 10 px/s, 1 px becomes 100
 * ms.
 */
#include "corvale/guiding/correction_law.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/corvale/guiding/recording_dispatcher.h"

namespace corvale {
namespace {

using test::RecordingDispatcher;

// Rates 10 px/s, aggressions 1, MinMove 30, MaxMove 900, identity calibration.
class CorrectionLawTest : public ::testing::Test {
protected:
    CorrectionLawTest() {
        calibration.EWRate = 10;
        calibration.NSRate = 10;
    }

    // State and the dispatcher persist across calls, so tests that need a fresh start reset them
    // first.
    CorrectionResult Correct(double dx, double dy, double aR = 1, double aD = 1,
                             bool guiding = true) {
        CorrectionContext context;
        context.guiding = guiding;
        context.now = now;
        return CorrectMove(dx, dy, aR, aD, context, calibration, settings, state, dispatcher);
    }

    Calibration calibration;
    CorrectionSettings settings;
    CorrectionState state;
    RecordingDispatcher dispatcher;
    double now = 0;
};

TEST_F(CorrectionLawTest, ErrorsBecomeLimitedPulses) {
    struct Case {
        std::string name;
        double dx, dy, aR;
        int ewMs, nsMs;
    };
    // 20 px would be 2000 ms and is clipped to 900. 0.59 px at half aggression is 29.5 ms, below
    // 30 and dropped, while 0.3 px is exactly 30 ms and is kept.
    const std::vector<Case> cases = {
        {"below MinMove", 0.2, 0, 1, 0, 0},
        {"West", 5, 0, 1, 500, 0},
        {"clipped West", 20, 0, 1, 900, 0},
        {"clipped East", -20, 0, 1, -900, 0},
        {"North", 0, 5, 1, 0, 500},
        {"half aggression", 5, 0, 0.5, 250, 0},
        {"59 ms halved is dropped", 0.59, 0, 0.5, 0, 0},
        {"exactly MinMove", 0.3, 0, 1, 30, 0},
    };
    for (const Case& k : cases) {
        state = CorrectionState{};
        dispatcher.calls.clear();
        const CorrectionResult r = Correct(k.dx, k.dy, k.aR);
        EXPECT_EQ(r.ewMs, k.ewMs) << k.name;
        EXPECT_EQ(r.nsMs, k.nsMs) << k.name;
        // The dispatcher is called once even when both pulses are zero.
        ASSERT_EQ(dispatcher.calls.size(), 1u) << k.name;
        EXPECT_EQ(dispatcher.calls[0].ewMs, k.ewMs) << k.name;
        EXPECT_EQ(state.EWPulse, k.ewMs) << k.name;
        // ETot and CorW hold the pulse converted back to pixels, ms x 10 / 1000, so 500 ms books 5
        // px.
        EXPECT_NEAR(state.ETot, k.ewMs * 0.01, 1e-9) << k.name;
        EXPECT_NEAR(state.CorW, k.ewMs * 0.01, 1e-6) << k.name;
    }
}

TEST_F(CorrectionLawTest, ProjectsOnTheCalibrationVectors) {
    calibration.WestX = 0;
    calibration.WestY = -1;
    calibration.NorthX = 1;
    calibration.NorthY = 0;
    // The offset (2, 4) projects to -4 px on West (0, -1) and 2 px on North (1, 0).
    const CorrectionResult r = Correct(2, 4, 1, 1);
    EXPECT_EQ(r.ewMs, -400);
    EXPECT_EQ(r.nsMs, 200);
}

TEST_F(CorrectionLawTest, DeclinationReversalDeadBandAndBacklash) {
    settings.DecReversePx = 1;
    settings.DecLashMinusPx = 2;
    Correct(0, 3);  // a North correction first
    ASSERT_TRUE(state.DecDirPositive);

    // A reversal of 0.8 px is inside the 1 px dead band, so nothing is sent and the direction
    // stays North.
    CorrectionResult r = Correct(0, -0.8);
    EXPECT_EQ(r.nsMs, 0);
    EXPECT_TRUE(state.DecDirPositive);
    EXPECT_EQ(state.NSBacklashPulse, 0);

    // 1.5 px plus 2 px of backlash gives 3.5 px, that is 350 ms; the backlash part, 200 ms, is
    // kept in NSBacklashPulse.
    r = Correct(0, -1.5);
    EXPECT_EQ(r.nsMs, -350);
    EXPECT_NEAR(state.CorN, -3.5, 1e-6);
    EXPECT_EQ(state.NSBacklashPulse, -200);
    EXPECT_FALSE(state.DecDirPositive);

    r = Correct(0, -1.5);  // continuing South: no compensation
    EXPECT_EQ(r.nsMs, -150);
    EXPECT_EQ(state.NSBacklashPulse, -200);

    settings.DecLashPlusPx = 1;
    r = Correct(0, 2.5, 1, 0.5);  // back North: 1.25 scaled plus 1 unscaled
    // 1.25 px plus 1 px gives 225 ms, and the backlash total moves from -200 to -100.
    EXPECT_EQ(r.nsMs, 225);
    EXPECT_EQ(state.NSBacklashPulse, -100);
    EXPECT_TRUE(state.DecDirPositive);
}

TEST_F(CorrectionLawTest, NoDeclinationAggressionMeansNoDeclinationCorrection) {
    settings.DecLashMinusPx = 2;
    // With zero declination aggression, neither the backlash nor the direction change is applied.
    const CorrectionResult r = Correct(0, -5, 1, 0);
    EXPECT_EQ(r.nsMs, 0);
    EXPECT_EQ(state.NSBacklashPulse, 0);
    EXPECT_TRUE(state.DecDirPositive);
}

TEST_F(CorrectionLawTest, BlocksApplyWhileGuidingOnly) {
    settings.BlockN = true;
    // Blocks only act while guiding, BlockS leaves North corrections through, and BlockEW stops
    // both East and West.
    EXPECT_EQ(Correct(0, 5).nsMs, 0);
    EXPECT_EQ(Correct(0, 5, 1, 1, false).nsMs, 500);  // centering
    settings.BlockN = false;
    settings.BlockS = true;
    EXPECT_EQ(Correct(0, -5).nsMs, 0);
    EXPECT_EQ(Correct(0, 5).nsMs, 500);
    settings.BlockEW = true;
    EXPECT_EQ(Correct(-5, 0).ewMs, 0);
    EXPECT_EQ(Correct(-5, 0, 1, 1, false).ewMs, -500);
}

TEST_F(CorrectionLawTest, ShiftIsSubtractedWhileGuiding) {
    calibration.SetScale(2.0);
    calibration.UpdateShiftRate(72.0, 36.0, 0.0, nullptr);  // 0.02" and 0.01" per second
    now = 500;  // 10" East and 5" North: 5 px and 2.5 px
    // The shift exactly cancels errors of 5 px West and -2.5 px North, so no pulse is sent.
    EXPECT_EQ(Correct(5, 0).ewMs, 0);
    EXPECT_EQ(Correct(0, -2.5).nsMs, 0);
    EXPECT_EQ(Correct(5, 0, 1, 1, false).ewMs, 500);  // not for centering
}

TEST_F(CorrectionLawTest, ZeroOrBrokenRatesSendNothing) {
    // Zero, negative, NaN and infinite rates must all produce no pulse, no backlash and no booked
    // total.
    for (const float rate : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()}) {
        calibration.EWRate = rate;
        calibration.NSRate = rate;
        settings.DecLashMinusPx = 2;
        state = CorrectionState{};
        const CorrectionResult r = Correct(50, -50);
        EXPECT_EQ(r.ewMs, 0);
        EXPECT_EQ(r.nsMs, 0);
        EXPECT_EQ(state.NSBacklashPulse, 0);
        EXPECT_EQ(state.ETot, 0.0);
    }
}

// MoveScope books into QVCorW instead of CorW, passes the context's flags and reference time to
// the dispatcher, and obeys BlockEW.
TEST_F(CorrectionLawTest, PeriodicPathBooksSeparatelyAndIsBlocked) {
    CorrectionContext context;
    context.statusFlags = 7;
    context.referenceMs = 1234;
    MoveScope(3, 0, true, context, calibration, settings, state, dispatcher);
    EXPECT_NEAR(state.QVCorW, 3.0, 1e-6);
    EXPECT_EQ(state.CorW, 0.0f);
    EXPECT_EQ(state.EWPulse, 300);
    ASSERT_EQ(dispatcher.calls.size(), 1u);
    EXPECT_EQ(dispatcher.calls[0].statusFlags, 7);
    EXPECT_EQ(dispatcher.calls[0].referenceMs, 1234u);
    settings.BlockEW = true;
    EXPECT_EQ(MoveScope(3, 0, true, context, calibration, settings, state, dispatcher).ewMs, 0);
}

TEST_F(CorrectionLawTest, NegativeMaxMoveClipsToNothing) {
    settings.MaxMove = -5;
    settings.MinMove = 0;
    EXPECT_EQ(Correct(5, 5).ewMs, 0);
}

}  // namespace
}  // namespace corvale
