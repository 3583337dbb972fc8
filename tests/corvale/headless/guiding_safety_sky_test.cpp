// Whole sessions on simulated skies that try to fool the guider: a star at the noise, hot
// pixels, a wrong stored calibration, clouds, a star that leaves the frame. In each, guiding
// must never do worse than leaving the mount alone, and must say what happened.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale::test {
namespace {

bool HasAlert(SimulatedSession& session, GuidingAlertKind kind) {
    for (const GuidingAlert& alert : session.Session().Alerts()) {
        if (alert.kind == kind) {
            return true;
        }
    }
    return false;
}

int Pulses(SimulatedSession& session) {
    const PulseTotals p = session.GuidingResult().pulses;
    return p.ewCount + p.nsCount;
}

// The default camera with the periodic error of the default run, as a user starts it.
SimulatedSessionConfig UserConfig(double flux, std::uint32_t seed, int threshold) {
    SimulatedSessionConfig config = QuickConfig();
    config.camera.width = 640;
    config.camera.height = 480;
    config.camera.framesPerSecond = 10;
    config.camera.seeingArcsec = 1;
    config.camera.starFlux = flux;
    config.camera.seed = seed;
    config.mount.periodicAmplitudeArcsec = 10;
    config.mount.periodicPeriodSeconds = 480;
    config.setupSettings.push_back("BkgThreshold=" + std::to_string(threshold));
    return config;
}

// A star at the noise (with or without hot pixels) is refused, or guided without harm.
TEST_F(SimulatedFixture, StarsAtTheNoiseAreRefusedOrGuidedWithoutHarm) {
    struct Sky {
        const char* name;
        double flux;
        int hotPixels;
        int threshold;
    };
    const Sky skies[] = {
        {"faint star, threshold 5", 300, 0, 5},
        {"faint star, threshold 3", 300, 0, 3},
        {"star near the noise with hot pixels", 400, 40, 5},
    };
    for (const Sky& sky : skies) {
        SimulatedSessionConfig config = UserConfig(sky.flux, 21, sky.threshold);
        config.camera.hotPixels = sky.hotPixels;
        auto session = Make(config);
        ASSERT_TRUE(session);
        const Calibration before = session->Guide().calibration;
        if (!session->Calibrate()) {
            const CalibrationSummary c = session->CalibrationResult();
            EXPECT_NE(c.refusal.find("Calibration refused: the star"), std::string::npos)
                << sky.name << ": " << c.refusal;
            // The previous calibration stays.
            EXPECT_EQ(session->Guide().calibration.WestX, before.WestX) << sky.name;
            EXPECT_EQ(session->Guide().calibration.EWRate, before.EWRate) << sky.name;
            EXPECT_FALSE(session->Setup().Session().CalibrationRunCompleted) << sky.name;
            continue;
        }
        ASSERT_TRUE(session->StartGuiding()) << sky.name;
        session->Run(600);
        const GuidingSummary g = session->GuidingResult();
        EXPECT_LE(g.truePointing.total, g.unguided.total) << sky.name;
    }
}

// A stored calibration with the N/S reversal flag the wrong way round: the guard stops the
// pulses within a few star widths (3" FWHM, 1" RMS of seeing per axis), and says so once.
TEST_F(SimulatedFixture, AWrongStoredCalibrationTripsTheRunawayGuard) {
    SimulatedSessionConfig config = QuickConfig();
    config.camera.seeingArcsec = 1.0;
    auto session = Make(config);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->Calibrate());
    SetupData& data = session->Setup().Data();
    data.NSReversed = !data.NSReversed;
    data.CalibrationState ^= 16;  // the reversal flag that guiding starts from
    ASSERT_TRUE(session->StartGuiding());
    double worst = 0;
    for (int i = 0; i < 240 && session->Session().State().Guiding; ++i) {
        session->Run(0.5);
        const sim::SimSkyOffset e = session->TrueGuideError();
        worst = std::max(worst, std::hypot(e.west, e.north));
    }
    EXPECT_FALSE(session->Session().State().Guiding);
    EXPECT_TRUE(HasAlert(*session, GuidingAlertKind::kRunaway));
    EXPECT_LT(worst, 5 * config.camera.fwhmArcsec);
    EXPECT_NE(session->GuidingResult().stoppedBecause.find("Calibrate again"), std::string::npos);
    const int pulses = Pulses(*session);
    session->Run(60);
    EXPECT_EQ(Pulses(*session), pulses);  // it never keeps pushing
    EXPECT_EQ(messages.str().find("grew over"), messages.str().rfind("grew over"));
}

// Clouds: a short one is sat out and guiding goes on by itself; a long one ends guiding.
TEST_F(SimulatedFixture, CloudsHoldThePulsesThenResumeOrStop) {
    struct Sky {
        const char* name;
        double cloudSeconds;
        bool stops;
    };
    for (const Sky sky : {Sky{"30 s cloud", 30, false}, Sky{"10 min cloud", 600, true}}) {
        SimulatedSessionConfig config = QuickConfig();
        config.messages = &messages;
        config.camera.seeingArcsec = 1.0;
        config.mount.periodicAmplitudeArcsec = 10;
        config.mount.periodicPeriodSeconds = 480;
        config.camera.clouds = {sim::SimCloud{150, sky.cloudSeconds, 0}};
        auto session = Make(config);
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->Calibrate());
        ASSERT_LT(session->Seconds(), 140) << sky.name;
        ASSERT_TRUE(session->StartGuiding());
        session->Run(152 - session->Seconds());
        const int atCloud = Pulses(*session);
        session->Run(26);
        EXPECT_EQ(Pulses(*session), atCloud) << sky.name << ": no pulses under the cloud";
        EXPECT_TRUE(HasAlert(*session, GuidingAlertKind::kStarLost)) << sky.name;
        session->Run(400);
        const GuidingSummary g = session->GuidingResult();
        if (sky.stops) {
            EXPECT_FALSE(session->Session().State().Guiding) << sky.name;
            EXPECT_NE(g.stoppedBecause.find("lost for 180 seconds"), std::string::npos) << sky.name;
            EXPECT_EQ(Pulses(*session), atCloud) << sky.name;
        } else {
            EXPECT_TRUE(session->Session().State().Guiding) << sky.name;
            EXPECT_TRUE(HasAlert(*session, GuidingAlertKind::kStarBack)) << sky.name;
            EXPECT_GT(Pulses(*session), atCloud + 100) << sky.name;
            const sim::SimSkyOffset e = session->TrueGuideError();
            EXPECT_LT(std::hypot(e.west, e.north), 2.0) << sky.name;
            EXPECT_LT(g.truePointing.total, g.unguided.total) << sky.name;
        }
    }
}

// With the E/W corrections blocked and the mount drifting, the star leaves the frame: the
// pulses stop with it (none on noise), and guiding ends cleanly after the lost-star time.
TEST_F(SimulatedFixture, AStarThatDriftsOutOfTheFrameEndsGuidingCleanly) {
    SimulatedSessionConfig config = QuickConfig();
    config.mount.driftRaArcsecPerMinute = 60;
    config.setupSettings.push_back("BkgThreshold=5");  // noise gets found once the star is gone
    // A drift of 1"/s leaves the North leg only narrowly perpendicular to the West leg; the
    // calibration keeps the timing this run was made for.
    config.returnAfterCalibration = false;
    auto session = Make(config);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->Calibrate());
    ASSERT_TRUE(session->StartGuiding());
    session->Guide().correction.BlockEW = true;
    int pulsesWhenGone = -1;
    for (int i = 0; i < 800 && session->Session().State().Guiding; ++i) {
        session->Run(0.5);
        const sim::SimFrameTruth truth =
            session->Camera().TruthAt(session->Clock().ProcessClockMs());
        const bool inFrame = truth.star.x > 5 && truth.star.y > 5 &&
                             truth.star.x < config.camera.width - 5 &&
                             truth.star.y < config.camera.height - 5;
        if (!inFrame && pulsesWhenGone < 0) {
            pulsesWhenGone = Pulses(*session);
        }
    }
    ASSERT_GE(pulsesWhenGone, 0) << "the star never left the frame";
    EXPECT_LE(Pulses(*session), pulsesWhenGone + 2);
    EXPECT_FALSE(session->Session().State().Guiding);
    EXPECT_FALSE(session->GuidingResult().stoppedBecause.empty());
}

// The good skies are untouched: no alert, and the guiding as good as ever.
TEST_F(SimulatedFixture, GoodSkiesRaiseNoAlert) {
    SimulatedSessionConfig config = UserConfig(std::nan(""), 21, 20);
    auto session = Make(config);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->Calibrate());
    ASSERT_TRUE(session->StartGuiding());
    session->Run(300);
    EXPECT_TRUE(session->Session().Alerts().empty());
    const GuidingSummary g = session->GuidingResult();
    EXPECT_EQ(g.ticksWithoutStar, 0);
    EXPECT_LT(g.truePointing.total, 0.8);
}

}  // namespace
}  // namespace corvale::test
