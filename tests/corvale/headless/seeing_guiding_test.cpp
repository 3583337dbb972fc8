// The seeing-aware guide law on the sky simulator, against the standard law on the same sky.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "corvale/headless/headless_options.h"
#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale::test {
namespace {

int Pulses(SimulatedSession& session) {
    const PulseTotals p = session.GuidingResult().pulses;
    return p.ewCount + p.nsCount;
}

bool HasAlert(SimulatedSession& session, GuidingAlertKind kind) {
    for (const GuidingAlert& alert : session.Session().Alerts()) {
        if (alert.kind == kind) {
            return true;
        }
    }
    return false;
}

// Periodic error under poor seeing at 1"/px: the frame-to-frame scatter is larger than
// anything the mount does between two guide steps.
SimulatedSessionConfig PoorSeeing(GuideLaw law) {
    SimulatedSessionConfig config = QuickConfig();
    config.camera.arcsecPerPixel = 1.0;
    config.setupSettings.push_back("PixSize=6.78745");  // 1"/px at the default focal length
    config.mount.periodicAmplitudeArcsec = 10;
    config.mount.periodicPeriodSeconds = 480;
    config.camera.seeingArcsec = 1.5;
    config.guideLaw = law;
    return config;
}

// The seeing-aware law holds the mount closer to the target with far fewer pulses; the
// standard law chases the seeing.
TEST_F(SimulatedFixture, SeeingAwareLawBeatsTheStandardLawInPoorSeeing) {
    GuidingSummary result[2];
    for (const GuideLaw law : {GuideLaw::kStandard, GuideLaw::kSeeingAware}) {
        auto session = MakeGuiding(PoorSeeing(law));
        ASSERT_TRUE(session);
        session->Run(300);
        result[static_cast<int>(law)] = session->GuidingResult();
        EXPECT_TRUE(result[static_cast<int>(law)].stoppedBecause.empty())
            << GuideLawName(law) << ": " << result[static_cast<int>(law)].stoppedBecause;
    }
    const GuidingSummary& standard = result[0];
    const GuidingSummary& seeing = result[1];
    EXPECT_LT(seeing.truePointing.total, 0.75 * standard.truePointing.total);
    EXPECT_LT(seeing.truePointing.ew, standard.truePointing.ew);
    EXPECT_LT(seeing.truePointing.ns, standard.truePointing.ns);
    EXPECT_LT(seeing.pulses.ewCount + seeing.pulses.nsCount,
              (standard.pulses.ewCount + standard.pulses.nsCount) / 2);
    // It still takes out the periodic error.
    EXPECT_LT(seeing.truePointing.total * 5, seeing.unguided.total);
}

// A cloud hides the star: no pulses while it is gone, the frames of that time are not taken
// for positions, and guiding picks up by itself afterwards.
TEST_F(SimulatedFixture, SeeingAwareLawSitsOutACloud) {
    SimulatedSessionConfig config = PoorSeeing(GuideLaw::kSeeingAware);
    config.camera.seeingArcsec = 1.0;
    config.camera.clouds = {sim::SimCloud{150, 30, 0}};
    auto session = Make(config);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->Calibrate());
    ASSERT_LT(session->Seconds(), 140);
    ASSERT_TRUE(session->StartGuiding());
    session->Run(152 - session->Seconds());
    const int atCloud = Pulses(*session);
    session->Run(26);
    EXPECT_EQ(Pulses(*session), atCloud);
    EXPECT_TRUE(HasAlert(*session, GuidingAlertKind::kStarLost));
    session->Run(30);
    EXPECT_TRUE(HasAlert(*session, GuidingAlertKind::kStarBack));
    EXPECT_TRUE(session->Session().State().Guiding);
    double worst = 0;
    for (int i = 0; i < 60; ++i) {
        session->Run(1);
        const sim::SimSkyOffset e = session->TrueGuideError();
        worst = std::max(worst, std::hypot(e.west, e.north));
    }
    EXPECT_LT(worst, 1.5);
    EXPECT_GT(Pulses(*session), atCloud + 10);
}

// A dither moves the target: the filter's position starts over around the new target (the
// drift it learnt stays), and the star is there within a few guide periods instead of the
// filter slowly coming round to an offset it took for seeing.
TEST_F(SimulatedFixture, SeeingAwareLawFollowsDithers) {
    SimulatedSessionConfig config = PoorSeeing(GuideLaw::kSeeingAware);
    config.camera.seeingArcsec = 1.0;
    auto session = MakeGuiding(config);
    ASSERT_TRUE(session);
    session->Run(60);
    double moved = 0;
    for (int i = 0; i < 4; ++i) {
        const PixelPoint before{session->Guide().calibration.GuideTargetX,
                                session->Guide().calibration.GuideTargetY};
        session->Dither();
        const Calibration& c = session->Guide().calibration;
        moved += std::hypot(c.GuideTargetX - before.x, c.GuideTargetY - before.y);
        // One guide step sees the offset and sends most of the way at once.
        session->Run(5);
        const sim::SimSkyOffset e = session->TrueGuideError();
        EXPECT_LT(std::hypot(e.west, e.north), 1.5) << "dither " << i;
        session->Run(15);
        const sim::SimSkyOffset settled = session->TrueGuideError();
        EXPECT_LT(std::hypot(settled.west, settled.north), 0.8) << "dither " << i;
    }
    EXPECT_GT(moved, 5.0);
    EXPECT_EQ(session->GuidingResult().dithers, 4);
}

TEST(HeadlessOptionsTest, GuideModeNames) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        GuideLaw law;
    };
    const Case cases[] = {
        {{"--headless"}, true, GuideLaw::kStandard},
        {{"--guide-mode", "seeing"}, true, GuideLaw::kSeeingAware},
        {{"--guide-mode=standard"}, true, GuideLaw::kStandard},
        {{"--guide-mode", "Seeing"}, false, GuideLaw::kStandard},
        {{"--guide-mode", "1"}, false, GuideLaw::kStandard},
        {{"--guide-mode"}, false, GuideLaw::kStandard},
    };
    for (const Case& c : cases) {
        HeadlessOptions options;
        std::string error;
        EXPECT_EQ(ParseHeadlessArguments(c.arguments, options, &error), c.ok) << c.arguments[0];
        if (c.ok) {
            EXPECT_EQ(options.guideLaw, c.law);
        } else {
            EXPECT_NE(error.find("--guide-mode"), std::string::npos) << error;
        }
    }
    EXPECT_NE(HeadlessUsage().find("--guide-mode MODE"), std::string::npos);
}

}  // namespace
}  // namespace corvale::test
