// Each remote command on a headless session of the sky simulator, in virtual time.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvale/guiding/session_services.h"
#include "corvale/headless/simulated_session.h"
#include "corvale/telemetry/remote_command.h"
#include "corvale/telemetry/remote_control.h"
#include "tests/corvale/guiding/setup_fixture.h"
#include "tests/corvale/telemetry/temp_folder.h"

namespace corvale {
namespace {

using testing::ReadFile;
using testing::TempFolder;

// The main window's part of the commands: records what it was asked.
class RecordingWindow final : public RemoteWindow {
public:
    bool SaveImage() override {
        ++savedImages;
        return true;
    }
    // Records each requested value and answers with it plus -13 and -1; the Exposure case finds
    // those two as the session's ExposureMin and ExposureMax, so the bounds come from this reply.
    std::optional<CameraExposure> SetExposure(int value) override {
        exposures.push_back(value);
        return CameraExposure{value, -13, -1};
    }
    bool SetGain(int value) override {
        gains.push_back(value);
        return true;
    }
    bool ReconnectCamera() override {
        ++reconnects;
        return true;
    }
    // Only counted here; the Exit case checks the count stays at zero until the scheduler's
    // pending work runs.
    void RequestClose() override { ++closeRequests; }
    void ShowLogging(bool on) override { logShown = on; }
    void ShowNSReversed(bool on) override { nsReversedShown = on; }

    int savedImages = 0;
    std::vector<int> exposures;
    std::vector<int> gains;
    int reconnects = 0;
    int closeRequests = 0;
    bool logShown = false;
    bool nsReversedShown = false;
};

// A quick headless session (320 x 240 at 5 frames per second) with a remote control on it.
struct RemoteWorld {
    // Builds a small simulated session with a fixed seed and start time, so every case meets the
    // same sky and clock, then puts a RemoteControl over it with the recording window.
    RemoteWorld() {
        SimulatedSessionConfig config;
        config.camera.width = 320;
        config.camera.height = 240;
        config.camera.framesPerSecond = 5;
        config.camera.seeingArcsec = 0.3;
        config.camera.seed = 7;
        config.writeDebugLog = false;
        config.processWorkingDirectory = false;
        config.startUnixMs = 1710892800000;
        config.userFolder = folder.Path();
        std::string error;
        sim = SimulatedSession::Create(config, &error);
        // A failed creation is reported with its error text.
        EXPECT_TRUE(sim != nullptr) << error;
        // engine and window are members declared before control, so both are destroyed after the
        // RemoteControl that is given them.
        engine = std::make_unique<FixedEngineAccess>(&sim->Feed());
        control = std::make_unique<RemoteControl>(
            RemoteControlContext{sim->Session(), sim->SessionMount(), sim->Setup(), *engine,
                                 sim->Scheduler(), log, sim->Telemetry(), &sim->Mover(), &window});
    }

    // Sends one line as a remote client would; a parse failure is reported with the line, but
    // whatever command came out is still handled and its outcome returned.
    RemoteOutcome Send(const std::string& line) {
        const RemoteParseResult parsed = ParseRemoteLine(line);
        EXPECT_EQ(parsed.code, RemoteParseCode::kOk) << line;
        return control->Handle(parsed.command);
    }

    GuidingSession& Session() { return sim->Session(); }
    SessionState& State() { return sim->Session().State(); }
    SetupData& Data() { return sim->Setup().Data(); }
    ScopeGuideState& Guide() { return sim->Guide(); }

    TempFolder folder;
    std::unique_ptr<SimulatedSession> sim;
    std::unique_ptr<FixedEngineAccess> engine;
    test::RecordingLog log;
    RecordingWindow window;
    std::unique_ptr<RemoteControl> control;
};

// One row of the command table: the starting state, the line sent, whether the control should
// accept it, and the checks on the state it leaves.
struct RemoteCase {
    const char* name;
    std::function<void(RemoteWorld&)> before;  // brings the session to its starting state
    std::string line;
    bool taken = true;
    std::function<void(RemoteWorld&)> check;  // the state the command leads to
};

// A failed ASSERT ends only this helper, so a caller such as Guiding goes on to its next step.
void Calibrated(RemoteWorld& w) {
    ASSERT_TRUE(w.sim->Calibrate());
}

// Calibrates, starts guiding and runs five seconds of virtual time so the command meets guiding
// already under way.
void Guiding(RemoteWorld& w) {
    Calibrated(w);
    ASSERT_TRUE(w.sim->StartGuiding());
    w.sim->Run(5.0);
}

void Logging(RemoteWorld& w) {
    ASSERT_TRUE(w.sim->StartLogging());
}

void Nothing(RemoteWorld&) {}

std::vector<RemoteCase> Cases() {
    return {
        {"Lock", Nothing, "QV_RemoteLock", true,
         [](RemoteWorld& w) {
             // Locking sets both the Locked flag and the lock-star bit of ModeFlags; the UnLock
             // case needs both cleared.
             EXPECT_TRUE(w.State().Locked);
             EXPECT_NE(w.State().ModeFlags & kModeLockStar, 0u);
         }},
        {"UnLock", [](RemoteWorld& w) { w.Session().ToggleLock(); }, "QV_RemoteUnLock", true,
         [](RemoteWorld& w) {
             EXPECT_FALSE(w.State().Locked);
             EXPECT_EQ(w.State().ModeFlags & kModeLockStar, 0u);
         }},
        {"Guide", Calibrated, "QV_RemoteGuide", true,
         [](RemoteWorld& w) {
             EXPECT_TRUE(w.State().Guiding);
             // From idle the guide command logs that it will pause; the next case shows that line
             // is absent when guiding already runs.
             EXPECT_TRUE(w.log.Has("RemoteGuide - will pause"));
         }},
        {"GuideWhileGuidingDoesNothingAndDoesNotWait", Guiding, "QV_RemoteGuide", true,
         [](RemoteWorld& w) {
             EXPECT_TRUE(w.State().Guiding);
             // Still accepted while guiding, without the pause message, and guiding goes on.
             EXPECT_FALSE(w.log.Has("RemoteGuide - will pause"));
         }},
        {"GuideMeansXY",
         [](RemoteWorld& w) {
             Calibrated(w);
             w.Data().RemoteGuideMeansXY = true;
             w.Data().GuideX = 150;
             w.Data().GuideY = 100;  // shown upward: row 239 - 100
         },
         "QV_RemoteGuide", true,
         [](RemoteWorld& w) {
             EXPECT_TRUE(w.State().Guiding);
             // Worked: X is 150 + 0.5 = 150.5; Y counts up from the bottom row of the 240-row
             // frame, so 239 - 100 = 139, plus the same half pixel gives 139.5.
             EXPECT_FLOAT_EQ(w.Guide().calibration.GuideTargetX, 150.5f);
             EXPECT_FLOAT_EQ(w.Guide().calibration.GuideTargetY, 139.5f);
         }},
        {"GuideWithoutCalibrationOrMountIsRefused",
         [](RemoteWorld& w) {
             // Uncalibrated, with no scope named and the mover disconnected, the command is
             // refused and guiding does not start.
             w.Data().ASCOMScopeName = "None";
             w.sim->Mover().Disconnect(w.Data());
         },
         "QV_RemoteGuide", false, [](RemoteWorld& w) { EXPECT_FALSE(w.State().Guiding); }},
        {"UnGuide", Guiding, "QV_RemoteUnGuide", true,
         [](RemoteWorld& w) { EXPECT_FALSE(w.State().Guiding); }},
        {"Dither", Guiding, "QV_RemoteDither", true,
         [](RemoteWorld& w) {
             // After a dither the guide target no longer sits on the dither centre, while the
             // dither target stays within DitherMaxRadius of it, with 1e-3 slack for float
             // rounding.
             const DitherState& d = w.Guide().dither;
             const Calibration& c = w.Guide().calibration;
             EXPECT_TRUE(c.GuideTargetX != d.DitherCentreX || c.GuideTargetY != d.DitherCentreY);
             EXPECT_LE(
                 std::hypot(d.DitherTargetX - d.DitherCentreX, d.DitherTargetY - d.DitherCentreY),
                 d.DitherMaxRadius + 1e-3);
         }},
        {"LogWithoutPrompt", [](RemoteWorld& w) { w.Data().PromptLogComment = true; },
         "QV_RemoteLog", true,
         [](RemoteWorld& w) {
             // PromptLogComment is on, yet a remote start asks nobody: the full log records
             // NoComment and the window is told to show logging.
             EXPECT_TRUE(w.sim->Logging());
             EXPECT_TRUE(w.window.logShown);
             const std::string full = ReadFile(w.sim->Telemetry().Logger().FullLog().Path());
             EXPECT_NE(full.find(" NoComment\n"), std::string::npos);
         }},
        {"UnLog", Logging, "QV_RemoteUnLog", true,
         [](RemoteWorld& w) { EXPECT_FALSE(w.sim->Logging()); }},
        {"SetShiftRates", Nothing, "QV_RemoteSetShift 10030 9990", true,
         [](RemoteWorld& w) {
             // The expectations show each argument arriving with 10000 taken off: 10030 gives +30
             // east, 9990 gives -10 north; the calibration gets the rates but shifting stays off.
             EXPECT_EQ(w.sim->Setup().Session().ShiftRateEast, 30.0f);
             EXPECT_EQ(w.sim->Setup().Session().ShiftRateNorth, -10.0f);
             EXPECT_EQ(w.Guide().calibration.ShiftRateE, 30.0f);
             EXPECT_EQ(w.Guide().calibration.ShiftRateN, -10.0f);
             EXPECT_FALSE(w.Guide().calibration.ShiftOn);
         }},
        {"Shift", Guiding, "QV_RemoteShift", true,
         [](RemoteWorld& w) {
             EXPECT_TRUE(w.Guide().calibration.ShiftOn);
             EXPECT_TRUE(w.State().ShiftOn);
             EXPECT_TRUE(w.log.Has("RemoteShift Enable"));
         }},
        {"UnShiftWhenOffDoesNothing", Nothing, "QV_RemoteUnShift", true,
         [](RemoteWorld& w) {
             EXPECT_FALSE(w.Guide().calibration.ShiftOn);
             EXPECT_TRUE(w.log.Has("RemoteShift Disable"));
             EXPECT_TRUE(w.log.Has("No change to current state so ignoring"));
         }},
        {"MeridianFlip", Nothing, "QV_RemoteMeridianFlip", true,
         [](RemoteWorld& w) { EXPECT_TRUE(w.sim->Setup().Session().WestPierSide); }},
        {"NSReversed", Nothing, "QV_RemoteNSReversed", true,
         [](RemoteWorld& w) {
             // The setup flag changes at once, but the mover follows only after Reconcile, so the
             // check calls it before reading the mover.
             EXPECT_TRUE(w.Data().NSReversed);
             w.sim->SessionMount().Reconcile();
             EXPECT_TRUE(w.sim->Mover().NSReversed);
             EXPECT_TRUE(w.window.nsReversedShown);
         }},
        {"NSUnReversed", [](RemoteWorld& w) { ASSERT_TRUE(w.Send("QV_RemoteNSReversed").taken); },
         "QV_RemoteNSUnReversed", true,
         [](RemoteWorld& w) {
             // Reversal was first turned on through the same remote path, so this checks the
             // opposite command clears the setup and, after Reconcile, the mover.
             EXPECT_FALSE(w.Data().NSReversed);
             w.sim->SessionMount().Reconcile();
             EXPECT_FALSE(w.sim->Mover().NSReversed);
         }},
        {"ExitAfterTheReply", Nothing, "QV_RemoteExit", true,
         [](RemoteWorld& w) {
             // The close is deferred: nothing is asked of the window while the command returns,
             // and it is asked exactly once when the scheduler runs pending work.
             EXPECT_EQ(w.window.closeRequests, 0);
             w.sim->Scheduler().RunPending();
             EXPECT_EQ(w.window.closeRequests, 1);
         }},
        {"SaveImage", Nothing, "QV_RemoteSaveImage", true,
         [](RemoteWorld& w) { EXPECT_EQ(w.window.savedImages, 1); }},
        {"MarkLog", Logging, "QV_RemoteMarkLog 5 -6", true,
         [](RemoteWorld& w) {
             // A second of running writes a new row with the marks; size() - 2 steps past the
             // final newline, so rfind finds the newline before the last row and the substring is
             // that row.
             w.sim->Run(1.0);
             const std::string full = ReadFile(w.sim->Telemetry().Logger().FullLog().Path());
             const std::string last = full.substr(full.rfind('\n', full.size() - 2) + 1);
             EXPECT_NE(last.find(",5,-6,"), std::string::npos) << last;
         }},
        {"CentroidType", Nothing, "QV_RemoteCentroidType 2", true,
         [](RemoteWorld& w) {
             // Type 2 lands in bits 6 and 7 of ModeFlags, and the engine's copy of the flags must
             // match the session's exactly.
             EXPECT_EQ((w.State().ModeFlags >> 6) & 3u, 2u);
             std::uint32_t engineFlags = 0;
             w.sim->Feed().GetModeFlags(&engineFlags);
             EXPECT_EQ(engineFlags, w.State().ModeFlags);
         }},
        {"RotatorAngle", Calibrated, "QV_RemoteRotatorAngle 1805", true,
         [](RemoteWorld& w) {
             // 1805 arrives as 180.5 degrees; the rotation must equal the calibration rotation
             // turned by the rotator's change since calibration, compared modulo 360 so
             // wrap-around does not count.
             EXPECT_FLOAT_EQ(w.Data().RotatorAngle, 180.5f);
             // The calibration turned with the rotator.
             const float turned =
                 w.Data().CalibrationStateRotation + 180.5f - w.Data().CalibrationStateRotatorAngle;
             EXPECT_NEAR(std::remainder(w.Data().Rotation - turned, 360.0f), 0.0f, 1e-3f);
         }},
        {"SmallDitherRadius", Nothing, "QV_RemoteDitherRadius 20", true,
         [](RemoteWorld& w) {
             // A radius of 20 gives sigma 3 and maximum 6, also handed to the mover, rather than
             // the scaled value the 200 case follows.
             EXPECT_EQ(w.Guide().dither.DitherSigma, 3.0f);
             EXPECT_EQ(w.Guide().dither.DitherMaxRadius, 6.0f);
             EXPECT_EQ(w.sim->Mover().Settings.DitherSigma, 3.0f);
         }},
        {"LargeDitherRadius", Nothing, "QV_RemoteDitherRadius 200", true,
         [](RemoteWorld& w) {
             // Worked: 200 × 0.1 = 20, halved to 10, divided by the image scale in arcseconds per
             // pixel gives sigma; the maximum radius is twice that.
             const float r = static_cast<float>(
                 200 * 0.1 * 0.5 / static_cast<float>(w.sim->Setup().Derived().ArcSecPerPixel));
             EXPECT_FLOAT_EQ(w.Guide().dither.DitherSigma, r);
             EXPECT_FLOAT_EQ(w.Guide().dither.DitherMaxRadius, 2 * r);
             EXPECT_EQ(w.Data().DitherRadius, 10.0f);  // the setting itself stays
         }},
        {"Exposure", Nothing, "QV_RemoteExposure -3", true,
         [](RemoteWorld& w) {
             EXPECT_EQ(w.window.exposures, std::vector<int>{-3});
             EXPECT_EQ(w.Data().Exposure, -3);
             EXPECT_EQ(w.sim->Setup().Session().ExposureMin, -13);
             EXPECT_EQ(w.sim->Setup().Session().ExposureMax, -1);
         }},
        {"Gain", Nothing, "QV_RemoteGain 77", true,
         [](RemoteWorld& w) { EXPECT_EQ(w.Data().Gain, 77); }},
        {"ReconnectCamera", Nothing, "QV_RemoteReconnectCamera", true,
         [](RemoteWorld& w) { EXPECT_EQ(w.window.reconnects, 1); }},
        {"PulseEast",
         [](RemoteWorld& w) {
             // Zeroing the east total first leaves this pulse as its only contribution.
             Calibrated(w);
             w.Guide().sums.ETot = 0;
         },
         "pulse 2 500", true,
         [](RemoteWorld& w) {
             const ScopeGuideState& g = w.Guide();
             // Worked: 500 ms is half a second at the calibrated east-west rate, counted negative
             // for this direction, giving -0.5 × EWRate.
             EXPECT_NEAR(g.sums.ETot, -0.5 * g.calibration.EWRate, 1e-6);
         }},
    };
}

TEST(HeadlessRemote, EachCommandLeadsToItsState) {
    for (const RemoteCase& c : Cases()) {
        // All cases run inside one test, so the trace tags each failure with its case name.
        SCOPED_TRACE(c.name);
        RemoteWorld world;
        ASSERT_TRUE(world.sim != nullptr);
        c.before(world);
        // Log lines from the setup step are dropped so checks see only what the command logged;
        // the already-guiding case depends on this.
        world.log.lines.clear();
        const RemoteOutcome outcome = world.Send(c.line);
        EXPECT_EQ(outcome.taken, c.taken) << outcome.reason;
        c.check(world);
    }
}

// Without the window, the engine or the mover the commands that need them are refused, and the
// session is untouched.
TEST(HeadlessRemote, CommandsWithoutWhatTheyNeedAreRefused) {
    // Same session, but an engine access with no engine and a null mover and window.
    RemoteWorld world;
    ASSERT_TRUE(world.sim != nullptr);
    FixedEngineAccess noEngine(nullptr);
    RemoteControl bare(RemoteControlContext{world.Session(), world.sim->SessionMount(),
                                            world.sim->Setup(), noEngine, world.sim->Scheduler(),
                                            world.log, world.sim->Telemetry(), nullptr, nullptr});
    // The snapshot shows the refused centroid-type command left ModeFlags untouched.
    const std::uint32_t flags = world.State().ModeFlags;
    for (const char* line :
         {"QV_RemoteExit", "QV_RemoteSaveImage", "QV_RemoteCentroidType 1", "QV_RemoteExposure 1",
          "QV_RemoteGain 1", "QV_RemoteReconnectCamera", "pulse 0 100"}) {
        EXPECT_FALSE(bare.Handle(ParseRemoteLine(line).command).taken) << line;
    }
    EXPECT_EQ(world.State().ModeFlags, flags);
}

}  // namespace
}  // namespace corvale
