// The guiding assistant on the simulated sky, in virtual time: what it measures against what
// the simulator was told, what it recommends, and the Dec backlash pulse test.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "corvale/guiding/guiding_assistant.h"
#include "corvale/headless/headless_assistant.h"
#include "corvale/telemetry/remote_control.h"
#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale {
namespace {

constexpr double kPi = 3.14159265358979323846;

class GuidingAssistantSkyTest : public test::SimulatedFixture {
protected:
    // Runs the assistant to its end; false when it never finished.
    static bool RunAssistant(SimulatedSession& session, const AssistantOptions& options) {
        GuidingAssistant& assistant = session.Live().Assistant();
        std::string why;
        EXPECT_TRUE(assistant.Start(options, &why)) << why;
        const double limit = session.Seconds() + options.seconds + 600;
        while (assistant.Running() && session.Seconds() < limit) {
            session.Run(0.5);
        }
        return !assistant.Running();
    }
};

// Seeing, drift, periodic error and polar alignment against the simulator's truth. The sky
// sees the RA axis's errors shrunk by cos(dec).
TEST_F(GuidingAssistantSkyTest, MeasuresTheSkyAndTheMountTheSimulatorWasGiven) {
    SimulatedSessionConfig config = test::QuickConfig();
    config.camera.framesPerSecond = 10;
    config.camera.seeingArcsec = 1.0;
    config.mount.decDeg = 20;
    config.mount.periodicAmplitudeArcsec = 6;
    config.mount.periodicPeriodSeconds = 240;
    config.mount.driftRaArcsecPerMinute = 2;
    config.mount.driftDecArcsecPerMinute = 1.5;
    config.setupSettings = {"CorvaPeriod=240", "Declination=20"};
    auto session = Make(config);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->Calibrate());

    AssistantOptions options;
    options.seconds = 250;
    ASSERT_TRUE(RunAssistant(*session, options));
    const GuidingAssistant& assistant = session->Live().Assistant();
    const AssistantMeasurement& m = assistant.Measurement();
    ASSERT_TRUE(m.valid) << m.problem;
    ASSERT_TRUE(m.skyAxes);
    EXPECT_FALSE(m.windowShorterThanWorm);
    EXPECT_NEAR(m.frameRate, 10, 0.05);

    const double cosDec = std::cos(20 * kPi / 180);
    const double n = m.frames;
    for (int axis = 0; axis < 2; ++axis) {
        // Four standard errors of the estimator, and 5 % for the centroid's own noise.
        EXPECT_NEAR(m.seeingRms[axis], 1.0, 4 * std::sqrt(3.0 / (4.0 * n)) + 0.05) << axis;
    }
    // A slope under 1" of white noise over 250 s: 0.01"/min; the rest is the calibration's
    // scale and angle (a few per cent).
    EXPECT_NEAR(std::fabs(m.drift[0]), 2 * cosDec, 0.05 * 2 * cosDec + 0.05);
    EXPECT_NEAR(std::fabs(m.drift[1]), 1.5, 0.05 * 1.5 + 0.05);
    double polar = 0;
    ASSERT_TRUE(PolarErrorArcmin(1.5, 20, &polar));
    EXPECT_NEAR(m.polarErrorArcmin, polar, 0.06 * polar);
    // Seeing averaged over the smoothing window (12.5 s, 125 frames) leaves 0.09"; the
    // extremes of a few dozen such means add up to about 0.5".
    EXPECT_NEAR(m.periodicPeakToPeak, 2 * 6 * cosDec, 0.05 * 12 * cosDec + 0.5);

    const GuideRecommendation& r = assistant.Recommendation();
    ASSERT_TRUE(r.valid);
    EXPECT_GE(r.GuidePeriod, r.StackTime);
}

// With --apply the setup in force carries the recommendation, and guiding uses it.
TEST_F(GuidingAssistantSkyTest, ApplyingChangesTheSetupTheSessionGuidesWith) {
    SimulatedSessionConfig config = test::QuickConfig();
    config.camera.framesPerSecond = 10;
    config.camera.seeingArcsec = 2.0;
    config.mount.driftRaArcsecPerMinute = 1;
    auto session = Make(config);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->Calibrate());
    const SetupData before = session->Setup().Data();

    std::string why;
    ASSERT_TRUE(AssistAndApply(*session, 60, &why)) << why;
    const GuideRecommendation& r = session->Live().Assistant().Recommendation();
    ASSERT_TRUE(r.valid);
    const SetupData& after = session->Setup().Data();
    EXPECT_FLOAT_EQ(after.StackTime, r.StackTime);
    EXPECT_FLOAT_EQ(after.GuidePeriod, r.GuidePeriod);
    EXPECT_FLOAT_EQ(after.RAAgg, r.RAAgg);
    EXPECT_FLOAT_EQ(after.DecAgg, r.DecAgg);
    EXPECT_FLOAT_EQ(after.MinMove, r.MinMove);
    // 2" of seeing at 10 frames per second asks for more than the default half second.
    EXPECT_GT(after.StackTime, before.StackTime);
    EXPECT_EQ(session->Guide().correction.MinMove, r.MinMove);

    // The engine now stacks the recommended time (the session measures the frame rate, so a
    // frame either way).
    session->Run(3);
    EXPECT_NEAR(session->Feed().Filter().Parameters().nFrames, 10 * r.StackTime, 1.0);
}

// Refused while guiding; stops by itself, applying nothing, when guiding starts meanwhile.
TEST_F(GuidingAssistantSkyTest, NeverRunsBesideGuiding) {
    auto session = MakeGuiding(test::QuickConfig());
    ASSERT_TRUE(session);
    GuidingAssistant& assistant = session->Live().Assistant();
    std::string why;
    EXPECT_FALSE(assistant.Start(AssistantOptions{}, &why));
    EXPECT_EQ(why, "guiding is on");
    session->StopGuiding();
    AssistantOptions applying;
    applying.apply = true;
    const SetupData before = session->Setup().Data();
    ASSERT_TRUE(assistant.Start(applying, &why)) << why;
    session->Run(5);
    ASSERT_TRUE(session->StartGuiding());
    session->Run(1);
    EXPECT_FALSE(assistant.Running());
    EXPECT_FALSE(assistant.Measurement().valid);
    EXPECT_EQ(assistant.Measurement().problem, "stopped: guiding is on");
    EXPECT_FLOAT_EQ(session->Setup().Data().StackTime, before.StackTime);  // nothing applied
    EXPECT_FLOAT_EQ(session->Setup().Data().MinMove, before.MinMove);
}

// The pulse test finds the simulated mount's Dec backlash and brings the star back.
TEST_F(GuidingAssistantSkyTest, TheBacklashTestMeasuresTheMountsPlayAndReturnsTheStar) {
    for (const double backlash : {0.0, 8.0}) {
        SCOPED_TRACE(backlash);
        SimulatedSessionConfig config = test::QuickConfig();
        config.camera.framesPerSecond = 10;
        config.camera.seeingArcsec = 0.5;
        config.mount.decBacklashArcsec = backlash;
        auto session = Make(config);
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->Calibrate());
        session->Run(5);
        const double northBefore = session->TrueGuideError().north;

        AssistantOptions options;
        options.seconds = 20;
        options.measureBacklash = true;
        ASSERT_TRUE(RunAssistant(*session, options));
        const BacklashMeasurement& lash = session->Live().Assistant().Measurement().backlash;
        ASSERT_TRUE(lash.measured) << lash.note;
        // Positions are means over a second (0.16" of seeing each); the steps' expected size
        // rests on the calibrated rate (a few per cent of some 10").
        EXPECT_NEAR(lash.arcsec, backlash, 1.0);
        EXPECT_NEAR(lash.milliseconds, lash.arcsec / 7.5 * 1000, 0.15 * lash.milliseconds + 20);
        session->Run(2);
        EXPECT_NEAR(session->TrueGuideError().north, northBefore, 1.5);
    }
}

// "QV_RemoteAssist SECONDS FLAGS": taken when the assistant starts, refused when it cannot,
// and flag 1 applies the recommendation at the end.
TEST_F(GuidingAssistantSkyTest, TheRemoteCommandStartsItAndAppliesOnRequest) {
    SimulatedSessionConfig config = test::QuickConfig();
    config.camera.seeingArcsec = 2.0;
    auto session = Make(config);
    ASSERT_TRUE(session);
    GuidingAssistant& assistant = session->Live().Assistant();
    RemoteControl control(
        RemoteControlContext{session->Session(), session->SessionMount(), session->Setup(),
                             session->Engine(), session->Scheduler(), session->Log(),
                             session->Telemetry(), &session->Mover(), nullptr, &assistant});
    const auto handle = [&](const char* line) {
        const RemoteParseResult parsed = ParseRemoteLine(line);
        EXPECT_EQ(parsed.code, RemoteParseCode::kOk) << line;
        return control.Handle(parsed.command);
    };
    EXPECT_EQ(ParseRemoteLine("QV_RemoteAssist").code, RemoteParseCode::kMissingNumber);
    const RemoteOutcome tooShort = handle("QV_RemoteAssist 2");
    EXPECT_FALSE(tooShort.taken);
    EXPECT_EQ(tooShort.reason, "the guiding assistant needs at least 5 seconds");

    ASSERT_TRUE(handle("QV_RemoteAssist 20 1").taken);
    EXPECT_FALSE(handle("QV_RemoteAssist 20").taken);  // already running
    for (int i = 0; i < 60 && assistant.Running(); ++i) {
        session->Run(1.0);
    }
    ASSERT_FALSE(assistant.Running());
    ASSERT_TRUE(assistant.Recommendation().valid);
    EXPECT_FALSE(assistant.Measurement().skyAxes);  // never calibrated: camera x and y
    EXPECT_FLOAT_EQ(session->Setup().Data().StackTime, assistant.Recommendation().StackTime);
}

}  // namespace
}  // namespace corvale
