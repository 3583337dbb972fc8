// Guiding on the sky simulator: what the mount really did while the program guided it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale::test {
namespace {

// With the default settings, guiding takes out the periodic error far below what the mount
// does on its own, and the seeing does not get into the mount.
TEST_F(SimulatedFixture, GuidingTakesOutThePeriodicError) {
    SimulatedSessionConfig config = QuickConfig();
    config.mount.periodicAmplitudeArcsec = 10;
    config.mount.periodicPeriodSeconds = 480;
    config.camera.seeingArcsec = 1.0;
    auto session = MakeGuiding(config);
    ASSERT_TRUE(session);
    session->Run(480);
    const GuidingSummary g = session->GuidingResult();
    // 10" of RA axis at declination 20 is 9.4" on the sky.
    EXPECT_NEAR(g.unguided.ew, 10 / std::sqrt(2.0) * std::cos(20 * M_PI / 180), 0.3);
    EXPECT_LT(g.truePointing.total * 5, g.unguided.total);
    EXPECT_LT(g.truePointing.ew, 1.5 * g.seeingArcsec);
    EXPECT_LT(g.truePointing.ns, 1.5 * g.seeingArcsec);
    // The program sees the seeing on top of the true error.
    EXPECT_GT(g.measured.total, g.truePointing.total);
    EXPECT_GT(g.pulses.ewCount, 100);
    EXPECT_EQ(g.ticksWithoutStar, 0);
    EXPECT_EQ(g.truePointing.samples, 4800);  // every 100 ms
}

// Drift in both axes and declination backlash: the error stays bounded.
TEST_F(SimulatedFixture, GuidingStaysBoundedWithDriftAndBacklash) {
    SimulatedSessionConfig config = QuickConfig();
    config.mount.periodicAmplitudeArcsec = 10;
    config.mount.periodicPeriodSeconds = 480;
    config.mount.driftRaArcsecPerMinute = 3;
    config.mount.driftDecArcsecPerMinute = 2;
    config.mount.decBacklashArcsec = 10;
    config.camera.seeingArcsec = 1.0;
    auto session = MakeGuiding(config);
    ASSERT_TRUE(session);
    double worst = 0;
    for (int minute = 0; minute < 8; ++minute) {
        session->Run(60);
        const sim::SimSkyOffset error = session->TrueGuideError();
        worst = std::max(worst, std::hypot(error.west, error.north));
    }
    const GuidingSummary g = session->GuidingResult();
    EXPECT_GT(g.unguided.total, 5.0);
    EXPECT_LT(g.truePointing.total, 1.5);
    EXPECT_LT(worst, 3.0);
}

// Each dither puts the target within the dither radius of the dither centre (the target shown
// when guiding started), and guiding brings the star there.
TEST_F(SimulatedFixture, DitherMovesTheTargetWithinTheRadiusAndGuidingFollows) {
    auto session = MakeGuiding(QuickConfig());
    ASSERT_TRUE(session);
    session->Run(20);
    const Calibration& c = session->Guide().calibration;
    const float startX = c.GuideTargetX;
    const float startY = c.GuideTargetY;
    const float radius = session->Guide().dither.DitherMaxRadius;
    // DitherRadius 10" at the calibrated scale: sigma 5"/scale, cut at twice that.
    EXPECT_NEAR(radius, 2 * 10 * 0.5 / session->Setup().Derived().ArcSecPerPixel, 0.01);
    double moved = 0;
    for (int i = 0; i < 5; ++i) {
        session->Dither();
        const DitherState& d = session->Guide().dither;
        EXPECT_LE(std::hypot(d.DitherCentreX - startX, d.DitherCentreY - startY), 1.0);
        EXPECT_LE(std::hypot(d.DitherTargetX - d.DitherCentreX, d.DitherTargetY - d.DitherCentreY),
                  radius + 1e-3);
        // The new target is the drawn one, on a pixel centre (guide mode "A").
        EXPECT_LE(std::hypot(c.GuideTargetX - d.DitherTargetX, c.GuideTargetY - d.DitherTargetY),
                  0.71);
        moved += std::hypot(c.GuideTargetX - startX, c.GuideTargetY - startY);
        session->Run(20);
        const sim::SimSkyOffset error = session->TrueGuideError();
        EXPECT_LT(std::hypot(error.west, error.north), 0.8) << "dither " << i;
    }
    EXPECT_GT(moved, 5.0);
    EXPECT_EQ(session->GuidingResult().dithers, 5);
}

// A shift (a comet run, East and North in arc-seconds per hour) moves the guide target at the
// set rates, and the mount follows it: the star image moves West for an East rate, as the
// guide star does while the mount follows a comet moving East.
TEST_F(SimulatedFixture, ShiftMovesTheTargetAtTheSetRate) {
    auto session = MakeGuiding(QuickConfig());
    ASSERT_TRUE(session);
    session->Run(10);
    const Calibration& c = session->Guide().calibration;
    const PixelPoint target{c.GuideTargetX, c.GuideTargetY};
    const sim::SimFrameTruth start = session->Camera().TruthAt(session->Clock().ProcessClockMs());
    session->Setup().Session().ShiftRateEast = 360;
    session->Setup().Session().ShiftRateNorth = -180;
    session->Session().ToggleShift();
    ASSERT_TRUE(c.ShiftOn);
    for (const double seconds : {150.0, 300.0}) {
        session->Run(150);
        const double e = 360 * seconds / 3600;  // arc-seconds so far
        const double f = -180 * seconds / 3600;
        // In the program's own terms the target moved e West and -f North, exactly.
        const double s = c.ArcsecPerPixel;
        const PixelPoint moved = c.VirtualTarget(session->Session().Now());
        const double dx = moved.x - target.x;
        const double dy = moved.y - target.y;
        EXPECT_NEAR((dx * c.WestX + dy * c.WestY) * s, e, 0.01) << seconds;
        EXPECT_NEAR((dx * c.NorthX + dy * c.NorthY) * s, -f, 0.01) << seconds;
        // The mount really moved East and North by as much, within what the calibration and a
        // guide loop chasing a moving target allow.
        const sim::SimFrameTruth now = session->Camera().TruthAt(session->Clock().ProcessClockMs());
        EXPECT_NEAR(now.eastArcsec - start.eastArcsec, e, 0.05 * std::fabs(e) + 0.5) << seconds;
        EXPECT_NEAR(now.northArcsec - start.northArcsec, f, 0.05 * std::fabs(f) + 0.5) << seconds;
        const sim::SimSkyOffset error = session->TrueGuideError();
        EXPECT_LT(std::hypot(error.west, error.north), 0.8) << seconds;
    }
}

}  // namespace
}  // namespace corvale::test
