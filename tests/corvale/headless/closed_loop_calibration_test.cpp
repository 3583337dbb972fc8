// Calibration runs of the program on the sky simulator: the frames go through the star
// analysis, the pulses through the ScopeMover to the simulated mount.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale::test {
namespace {

struct CalibrationCase {
    const char* name;
    double rotation;
    bool mirrored;
    bool reverseRa;
    bool reverseDec;
    bool pierWest;
    const char* extra;  // one more simulator or setup setting, or ""
};

void PrintTo(const CalibrationCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedLoopCalibrationTest : public SimulatedFixture,
                                  public ::testing::WithParamInterface<CalibrationCase> {};

// The calibration finds the simulator's orientation, parity, image speeds and wiring.
TEST_P(ClosedLoopCalibrationTest, RecoversTheSimulatedSky) {
    const CalibrationCase& c = GetParam();
    SimulatedSessionConfig config = QuickConfig();
    config.camera.westAngleDeg = c.rotation;
    config.camera.mirrored = c.mirrored;
    config.mount.reverseRa = c.reverseRa;
    config.mount.reverseDec = c.reverseDec;
    config.mount.pierWest = c.pierWest;
    const std::string extra = c.extra;
    if (extra == "rates") {
        // A mount at other guide rates, and a setup that says so.
        config.mount.guideRateRa = 0.3;
        config.mount.guideRateDec = 0.8;
        config.mount.decDeg = 50;
        config.setupSettings = {"RARate=0.3", "DecRate=0.8"};
    } else if (extra == "periodic") {
        config.mount.periodicAmplitudeArcsec = 10;
        config.mount.periodicPeriodSeconds = 480;
        config.camera.seeingArcsec = 1.0;
    }
    config.messages = &messages;
    auto session = Make(config);
    ASSERT_TRUE(session);

    ASSERT_TRUE(session->Calibrate()) << messages.str();
    const CalibrationSummary found = session->CalibrationResult();
    EXPECT_LT(AngleDifference(found.westAngleDeg, found.trueWestAngleDeg), 2.0)
        << found.westAngleDeg << " against " << found.trueWestAngleDeg;
    EXPECT_EQ(found.parity, c.mirrored);
    EXPECT_NEAR(found.ewRate / found.trueEwRate, 1.0, 0.05);
    EXPECT_NEAR(found.nsRate / found.trueNsRate, 1.0, 0.05);
    EXPECT_EQ(found.ewReversed, c.reverseRa);
    EXPECT_EQ(found.nsReversed, c.reverseDec);
    // The setup's scale is the camera's, so the focal length needs no correction.
    EXPECT_NEAR(found.calFactor, 1.0, 0.05);
    // The engine draws the axes the calibration found.
    const Calibration& calibration = session->Guide().calibration;
    EXPECT_NEAR(session->Feed().Filter().Parameters().westAngle, calibration.WAngle, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Skies, ClosedLoopCalibrationTest,
    ::testing::Values(CalibrationCase{"Rotation0", 0, false, false, false, false, ""},
                      CalibrationCase{"JustBelow360", 359.5, false, false, false, false, ""},
                      CalibrationCase{"JustAbove0Mirrored", 0.5, true, false, false, false, ""},
                      CalibrationCase{"Mirrored135", 135, true, false, false, false, ""},
                      CalibrationCase{"ReversedRa250", 250, false, true, false, false, ""},
                      CalibrationCase{"ReversedDecMirrored80", 80, true, false, true, false, ""},
                      CalibrationCase{"BothReversed300", 300, false, true, true, false, ""},
                      CalibrationCase{"WestOfPier45", 45, false, false, false, true, ""},
                      CalibrationCase{"OtherRatesAtDec50", 10, false, false, false, false, "rates"},
                      CalibrationCase{"PeriodicErrorAndSeeing", 200, true, false, false, false,
                                      "periodic"}),
    [](const ::testing::TestParamInfo<CalibrationCase>& info) { return info.param.name; });

// A wrong focal length in the setup shows in the calibration factor, and the calibrated scale
// is then the camera's.
TEST_F(SimulatedFixture, CalibrationFactorCorrectsTheFocalLength) {
    SimulatedSessionConfig config = QuickConfig();
    config.camera.arcsecPerPixel = 0.6;  // the setup says 0.5525"/px
    auto session = Make(config);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->Calibrate());
    EXPECT_NEAR(session->Setup().Data().CalFactor, 0.5525 / 0.6, 0.03);
    EXPECT_NEAR(session->Setup().Derived().ArcSecPerPixel, 0.6, 0.02);
}

// After a meridian flip the stored calibration serves the other side of the pier: the picture
// turns by 180 degrees and, on some mounts, declination reverses; guiding then holds the star.
TEST_F(SimulatedFixture, CalibrationServesTheOtherSideAfterAMeridianFlip) {
    for (const bool decReverses : {false, true}) {
        SimulatedSessionConfig config = QuickConfig();
        config.camera.westAngleDeg = 60;
        config.mount.decReversedOnWestPier = decReverses;
        config.rot180OnFlip = true;
        config.nsRevOnFlip = decReverses;
        config.messages = &messages;
        auto session = Make(config);
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->Calibrate()) << messages.str();
        session->FlipPierSide();
        ASSERT_TRUE(session->StartGuiding());

        const Calibration& c = session->Guide().calibration;
        const sim::SimImageGeometry truth = session->Camera().GeometryFor(true);
        EXPECT_NEAR(truth.WestAngleDeg(), 240, 1e-9);
        const double westDeg = std::atan2(c.WestY, c.WestX) * 180 / std::numbers::pi;
        EXPECT_LT(AngleDifference(westDeg, truth.WestAngleDeg()), 2.0) << decReverses;
        EXPECT_GT(c.NorthX * truth.NorthX() + c.NorthY * truth.NorthY(), 0.99) << decReverses;
        EXPECT_EQ(c.NSReversed, decReverses);

        session->Run(60);
        const GuidingSummary guided = session->GuidingResult();
        EXPECT_LT(guided.truePointing.total, 0.6) << decReverses;
        const sim::SimSkyOffset last = session->TrueGuideError();
        EXPECT_LT(std::hypot(last.west, last.north), 1.0) << decReverses;
    }
}

// Turning the camera rotator after calibrating: with the new angle in the setup, guiding uses
// the calibration turned by the difference (or against it, for a rotator that counts the other
// way) and holds the star.
TEST_F(SimulatedFixture, CalibrationFollowsTheCameraRotator) {
    for (const bool reverse : {false, true}) {
        SimulatedSessionConfig config = QuickConfig();
        config.camera.westAngleDeg = 350;
        config.messages = &messages;
        auto session = Make(config);
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->Calibrate()) << messages.str();
        session->Camera().SetRotatorDeg(reverse ? -40 : 40);
        session->Setup().Data().RotatorAngle = 40;
        session->Setup().Data().ReverseRotator = reverse;
        session->Run(3);
        ASSERT_TRUE(session->StartGuiding());
        const Calibration& c = session->Guide().calibration;
        const double westDeg = std::atan2(c.WestY, c.WestX) * 180 / std::numbers::pi;
        const double trueDeg = session->Camera().GeometryFor(false).WestAngleDeg();
        EXPECT_NEAR(trueDeg, reverse ? 310 : 30, 1e-9);
        EXPECT_LT(AngleDifference(westDeg, trueDeg), 2.0) << reverse;
        session->Run(60);
        const sim::SimSkyOffset last = session->TrueGuideError();
        EXPECT_LT(std::hypot(last.west, last.north), 1.0) << reverse;
    }
}

// Runs that cannot succeed stop with a message instead of driving the mount forever.
TEST_F(SimulatedFixture, CalibrationStopsWithoutAStarOrWithoutMotion) {
    {
        SimulatedSessionConfig config = QuickConfig();
        config.camera.starX = 3000;  // far outside the 320 x 240 frame
        config.messages = &messages;
        auto session = Make(config);
        ASSERT_TRUE(session);
        EXPECT_FALSE(session->Calibrate());
        EXPECT_LT(session->CalibrationResult().seconds, 10.0);
        EXPECT_NE(messages.str().find("no guide star was found"), std::string::npos);
    }
    {
        messages.str("");
        SimulatedSessionConfig config = QuickConfig();
        // A mount whose guide rates are stuck at zero: the pulses go out but nothing moves.
        config.mount.canSetGuideRates = false;
        config.mount.guideRateRa = 0;
        config.mount.guideRateDec = 0;
        config.messages = &messages;
        auto session = Make(config);
        ASSERT_TRUE(session);
        EXPECT_FALSE(session->Calibrate());
        EXPECT_LT(session->CalibrationResult().seconds, 200.0);
        EXPECT_NE(messages.str().find("did not move far enough"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvale::test
