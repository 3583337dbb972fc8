/*
 * Tests the guiding modifiers on a simulated sky through SessionFixture: random dither, dither
 * limited to RA, timed dither, shifting the target at a set rate, and the periodic fit with
 * predictive correction. Each test issues session commands and advances the scheduler in
 * milliseconds. It then checks the guide state's calibration, dither and sum fields and the
 * simulated star position. The fixture calibrates before every test, so guiding can start at once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/corvale/guiding/session_fixture.h"

namespace corvale {
namespace {

using test::SessionFixture;

class ModifiersTest : public SessionFixture {
protected:
    ModifiersTest() { CalibrateAs(0, false); }

    // Pixel distance of the current dither target from the dither centre.
    double DistanceFromDitherCentre() {
        const DitherState& d = sky.GuideState().dither;
        return std::hypot(d.DitherTargetX - d.DitherCentreX, d.DitherTargetY - d.DitherCentreY);
    }
};

TEST_F(ModifiersTest, DitherMovesTheTargetWithinTheRadiusAndGuidingFollows) {
    session.StartSessionTick();
    session.GuideCommand();  // target (320.5, 240.5), shown (320, 239)
    const double radius = Guide().dither.DitherMaxRadius;
    ASSERT_NEAR(radius, 10.0, 1e-4);  // 10" at 1"/px: sigma 5
    for (int i = 0; i < 5; ++i) {
        session.Dither();
        // The centre stays at (320, 240) across all five dithers, so each offset is taken from the
        // same centre and offsets do not add up.
        EXPECT_FLOAT_EQ(Guide().dither.DitherCentreX, 320.0f);
        EXPECT_FLOAT_EQ(Guide().dither.DitherCentreY, 240.0f);
        EXPECT_LE(DistanceFromDitherCentre(), radius + 1e-4);
        const float tx = Guide().calibration.GuideTargetX;
        const float ty = Guide().calibration.GuideTargetY;
        EXPECT_EQ(tx - std::trunc(tx), 0.5f);  // guide mode "A"
        EXPECT_EQ(ty - std::trunc(ty), 0.5f);
        // The sky receives the target truncated to whole pixels.
        EXPECT_EQ(sky.guideTargets.back(),
                  std::make_pair(static_cast<int>(tx), static_cast<int>(ty)));
        // 20 s of guiding must bring the star within half a pixel of the new target.
        scheduler.RunFor(20'000);
        const auto [x, y] = sky.StarPosition();
        EXPECT_LT(std::hypot(x - tx, y - ty), 0.5);
    }
    // LastDitherClock records the last Dither call, which came just before the final 20 s run.
    EXPECT_EQ(State().LastDitherClock, clock.ProcessClockMs() - 20'000);
}

TEST_F(ModifiersTest, DitherInRightAscensionOnlyKeepsTheCentreRow) {
    Data().DitherRA = true;
    session.GuideCommand();
    for (int i = 0; i < 20; ++i) {
        session.Dither();
        EXPECT_FLOAT_EQ(Guide().dither.DitherTargetY, 240.0f);
    }
}

TEST_F(ModifiersTest, TimedDitherComesEveryPeriodAndCatchesUpOnePeriodPerTick) {
    session.StartSessionTick();
    session.GuideCommand();
    const double start = session.Now();
    session.ToggleTimeDither();
    EXPECT_NEAR(Guide().dither.LastDitherTime, start - 0.6, 1e-9);
    // The period is 241 s: nothing changes after 240 s, and after 241 s LastDitherTime advances by
    // exactly 241.
    scheduler.RunFor(240'000);
    EXPECT_NEAR(Guide().dither.LastDitherTime, start - 0.6, 1e-9);  // not yet
    scheduler.RunFor(1000);
    EXPECT_NEAR(Guide().dither.LastDitherTime, start - 0.6 + 241, 1e-9);
    // The target follows the dither target on every tick, unsnapped.
    EXPECT_EQ(Guide().calibration.GuideTargetX, Guide().dither.DitherTargetX);

    Guide().dither.LastDitherTime -= 3 * 241;  // fell behind by three periods
    const double behind = Guide().dither.LastDitherTime;
    // Each 500 ms run advances LastDitherTime by one period, not straight to the present.
    scheduler.RunFor(500);
    EXPECT_NEAR(Guide().dither.LastDitherTime, behind + 241, 1e-9);
    scheduler.RunFor(500);
    EXPECT_NEAR(Guide().dither.LastDitherTime, behind + 2 * 241, 1e-9);
    session.ToggleTimeDither();
    EXPECT_FALSE(State().TimeDither);
}

TEST_F(ModifiersTest, ShiftMovesTheTargetAtTheSetRateAndEndsOnTheStar) {
    model.Session().ShiftRateEast = 3600;  // 1" per second
    model.Session().ShiftRateNorth = 0;
    session.StartSessionTick();
    session.GuideCommand();
    const float startX = Guide().calibration.GuideTargetX;
    session.ToggleShift();
    EXPECT_TRUE(State().ShiftOn);
    // 60 s at 1" per second and 1" per pixel gives 60 pixels.
    scheduler.RunFor(60'000);
    // The star is guided onto the virtual target: 60 pixels along West.
    const auto [x, y] = sky.StarPosition();
    EXPECT_NEAR(x, startX + 60, 1.5);
    EXPECT_NEAR(Guide().calibration.VirtualTarget(session.Now()).x, startX + 60, 1e-3);

    session.ToggleShift();
    EXPECT_FALSE(State().ShiftOn);
    const auto [x2, y2] = sky.StarPosition();
    // When the shift stops, the target snaps to the star rounded to the nearest pixel, the dither
    // centre follows it, and ETot starts again from 0.
    EXPECT_EQ(Guide().calibration.GuideTargetX, std::trunc(x2 + 0.5));
    EXPECT_EQ(Guide().calibration.GuideTargetY, std::trunc(y2 + 0.5));
    EXPECT_EQ(Guide().dither.DitherCentreX, Guide().calibration.GuideTargetX);
    EXPECT_EQ(Guide().sums.ETot, 0.0);
    const float endX = Guide().calibration.GuideTargetX;
    // Once the shift has stopped, the target no longer moves.
    scheduler.RunFor(20'000);
    EXPECT_EQ(Guide().calibration.GuideTargetX, endX);
}

TEST_F(ModifiersTest, ZeroShiftKeepsStillAndAShiftEndingWithoutStarKeepsItsPlace) {
    session.GuideCommand();
    session.ToggleShift();
    const float x0 = Guide().calibration.GuideTargetX;
    scheduler.RunFor(30'000);
    // With both rates at 0 the virtual target stays at its start.
    EXPECT_EQ(Guide().calibration.VirtualTarget(session.Now()).x, x0);

    session.ApplyShiftRates(-7200, 0);  // 2" per second East... towards -x
    scheduler.RunFor(10'000);
    // The star is hidden, yet stopping keeps the shifted place: 10 s at 2" per second is 20 pixels
    // towards -x.
    sky.starVisible = false;
    session.ToggleShift();
    EXPECT_NEAR(Guide().calibration.GuideTargetX, x0 - 20, 1e-3);
    EXPECT_GT(Guide().calibration.GuideTargetX, 0.0f);
}

TEST_F(ModifiersTest, NewRatesWhileShiftingKeepTheDisplacementSoFar) {
    model.Session().ShiftRateEast = 3600;
    session.GuideCommand();
    session.ToggleShift();
    scheduler.RunFor(10'000);
    const float x0 = Guide().calibration.GuideTargetX;
    session.ApplyShiftRates(0, 0);
    // The 10 s already run at 1" per second are folded into GuideTargetX as 10 pixels before the
    // new rates apply.
    EXPECT_NEAR(Guide().calibration.GuideTargetX, x0 + 10, 0.01);
    EXPECT_TRUE(Guide().calibration.ShiftOn);
    // A stopped shift only stores the rates.
    session.ToggleShift();
    session.ApplyShiftRates(100, 200);
    EXPECT_FALSE(Guide().calibration.ShiftOn);
    EXPECT_EQ(Guide().calibration.ShiftRateN, 200.0f);
}

TEST_F(ModifiersTest, PeriodicFitFollowsTheCorrectionsWhileGuiding) {
    Data().CorvaPeriod = 120;
    session.ApplySetup();
    // The tracking error has 6" amplitude and a 120 s period, matching CorvaPeriod.
    sky.trackingEast = [](double t) { return 6.0 * std::sin(2 * M_PI * t / 120.0); };
    session.StartSessionTick();
    session.GuideCommand();
    // 480 s covers four periods of the drive error.
    scheduler.RunFor(480'000);
    // The corrections follow the drive error, whose rate has amplitude 6 x 2 pi / 120; the
    // position amplitude shown is 6".
    const TickReadout& last = view.ticks.back();
    ASSERT_TRUE(last.periodic.has_value());
    EXPECT_NEAR(last.periodic->amplitude, 6.0, 0.6);
}

TEST_F(ModifiersTest, PredictiveCorrectionReducesThePeriodicError) {
    Data().CorvaPeriod = 120;
    Data().InputLag = 2;
    Data().RAAgg = 0.5f;
    session.ApplySetup();
    sky.trackingEast = [](double t) { return 20.0 * std::sin(2 * M_PI * t / 120.0); };
    // Each run learns for three periods, then takes 480 samples 500 ms apart (two periods) of the
    // x error against the target and returns their RMS.
    auto run = [this](bool predictive) {
        session.Options().CorvaGuiding = predictive;
        session.StartSessionTick();
        session.GuideCommand();
        scheduler.RunFor(360'000);  // learn
        double sumSq = 0;
        int n = 0;
        for (int i = 0; i < 480; ++i) {
            scheduler.RunFor(500);
            const auto [x, y] = sky.StarPosition();
            const double e = x - Guide().calibration.GuideTargetX;
            sumSq += e * e;
            ++n;
        }
        session.GuideCommand();
        return std::sqrt(sumSq / n);
    };
    const double plain = run(false);
    const double predictive = run(true);
    // Predictive correction must at least halve the RMS error of plain guiding.
    EXPECT_LT(predictive, 0.5 * plain);
}

}  // namespace
}  // namespace corvale
