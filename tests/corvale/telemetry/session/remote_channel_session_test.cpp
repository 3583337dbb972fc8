// Remote command lines through the channel into a running session, served by the poll timer.

#include <gtest/gtest.h>

#include "corvale/telemetry/remote_channel.h"
#include "corvale/telemetry/remote_control.h"
#include "corvale/telemetry/remote_poll_timer.h"
#include "tests/corvale/telemetry/remote_test_support.h"
#include "tests/corvale/telemetry/session/hub_fixture.h"

namespace corvale {
namespace {

using testing::HubSession;
using testing::RawClient;

TEST(RemoteChannelSession, CommandsFromASocketSteerTheSession) {
    HubSession h;
    h.model.Data().PromptLogComment = true;  // the remote start asks nobody all the same
    // The context ties the control to the fixture's session, sky, setup model, engine, scheduler,
    // log and hub, and leaves its last two entries null.
    RemoteControl control(RemoteControlContext{h.session, h.sky, h.model, h.engine, h.scheduler,
                                               h.log, h.hub, nullptr, nullptr});
    RemoteChannel channel(control, &h.log);
    const std::string path = h.folder / "remote.sock";
    // The channel listens on a local socket in the test folder. The poll timer drives it from the
    // fixture's scheduler, so commands run only when simulated time reaches a poll.
    ASSERT_EQ(channel.Open(path), RemoteChannel::OpenCode::kOpen);
    RemotePollTimer poll(h.scheduler, channel);
    poll.Start();

    RawClient client(path);
    ASSERT_TRUE(client.Connected());
    // Seven commands go in one write, one per line. The numbers after QV_RemoteMarkLog,
    // QV_RemoteExposure and pulse are their arguments.
    client.Send(
        "QV_RemoteLock\nQV_RemoteGuide\nQV_RemoteLog\nQV_RemoteMarkLog 7 -8\n"
        "QV_RemoteExposure -3\npulse 2 500\nQV_RemoteFly\n");
    // One poll period handles every buffered line in order and answers each with its own OK or
    // REFUSED line. A refused or unknown command does not stop the lines after it.
    h.Run(RemotePollTimer::kPeriodMs);
    EXPECT_EQ(client.Take(),
              "OK QV_RemoteLock\nOK QV_RemoteGuide\nOK QV_RemoteLog\nOK QV_RemoteMarkLog\n"
              "REFUSED no camera\nREFUSED no mount\nREFUSED unknown command\n");
    EXPECT_TRUE(h.session.State().Locked);
    EXPECT_TRUE(h.session.State().Guiding);
    EXPECT_TRUE(h.hub.IsLogging());
    // The setup asks for a log comment prompt, yet starting the log remotely shows none.
    EXPECT_TRUE(h.commentPrompt.captions.empty());

    // The next commands wait for the next poll; nothing runs between polls.
    client.Send("QV_RemoteUnGuide\nQV_RemoteUnLog\n");
    // Nothing is read between polls, so no reply is waiting yet.
    EXPECT_EQ(client.Take(), "");
    h.Run(RemotePollTimer::kPeriodMs);
    EXPECT_EQ(client.Take(), "OK QV_RemoteUnGuide\nOK QV_RemoteUnLog\n");
    EXPECT_FALSE(h.session.State().Guiding);
    EXPECT_FALSE(h.hub.IsLogging());
    // Stop leaves the timer in the not-running state.
    poll.Stop();
    EXPECT_FALSE(poll.Running());
}

// Without the engine the rotator angle is stored alone, the shift rates only for the "Extra"
// page, and the centroid type is refused.
TEST(RemoteChannelSession, WithoutTheEngineOnlyTheStoredValuesChange) {
    HubSession h;
    RemoteControl control(RemoteControlContext{h.session, h.sky, h.model, h.engine, h.scheduler,
                                               h.log, h.hub, nullptr, nullptr});
    // From here on the control finds no engine, although the engine was present when the control
    // was built.
    h.engine.Set(nullptr);
    const float rotation = h.model.Data().Rotation;
    const std::size_t axisAngles = h.sky.axisAngles.size();
    const auto handle = [&](const char* line) {
        return control.Handle(ParseRemoteLine(line).command);
    };
    // The angle is given in tenths: -900 is stored as a rotator angle of -90.0. Rotation and the
    // engine's axis angles stay as they were.
    EXPECT_TRUE(handle("QV_RemoteRotatorAngle -900").taken);
    EXPECT_FLOAT_EQ(h.model.Data().RotatorAngle, -90.0f);
    EXPECT_EQ(h.model.Data().Rotation, rotation);
    EXPECT_EQ(h.sky.axisAngles.size(), axisAngles);
    // The command is taken, but only the session's east and north shift rates change, to 1.0 and
    // 2.0. The calibration's shift rate stays 0.
    EXPECT_TRUE(handle("QV_RemoteSetShift 10001 10002").taken);
    EXPECT_EQ(h.model.Session().ShiftRateEast, 1.0f);
    EXPECT_EQ(h.model.Session().ShiftRateNorth, 2.0f);
    EXPECT_EQ(h.sky.GuideState().calibration.ShiftRateE, 0.0f);
    // Setting the centroid type needs the engine, so this command is refused with the reason "no
    // engine".
    const RemoteOutcome centroid = handle("QV_RemoteCentroidType 3");
    EXPECT_FALSE(centroid.taken);
    EXPECT_EQ(centroid.reason, "no engine");

    // With the engine back the rotator turns the calibration and the engine's axes.
    h.engine.Set(&h.sky);
    // With the engine back, 900 sets Rotation to 90 and adds one axis-angle entry. That entry's
    // angle is the calibration's new WAngle, about 1.5708, which is 90 degrees in radians.
    EXPECT_TRUE(handle("QV_RemoteRotatorAngle 900").taken);
    EXPECT_FLOAT_EQ(h.model.Data().Rotation, 90.0f);
    ASSERT_EQ(h.sky.axisAngles.size(), axisAngles + 1);
    EXPECT_FLOAT_EQ(h.sky.axisAngles.back().first, h.sky.GuideState().calibration.WAngle);
    EXPECT_NEAR(h.sky.GuideState().calibration.WAngle, 1.5707963f, 1e-5);
}

TEST(RemoteChannelSession, GuideModeChoosesTheCorrectionLaw) {
    HubSession h;
    RemoteControl control(RemoteControlContext{h.session, h.sky, h.model, h.engine, h.scheduler,
                                               h.log, h.hub, nullptr, nullptr});
    const auto handle = [&](const char* line) {
        return control.Handle(ParseRemoteLine(line).command);
    };
    // Mode 1 selects the seeing-aware law, and mode 0 selects the standard one.
    EXPECT_TRUE(handle("QV_RemoteGuideMode 1").taken);
    EXPECT_EQ(h.session.Options().Law, GuideLaw::kSeeingAware);
    // Any other number is refused with a reason that names the two valid modes, and the law
    // already set is kept.
    const RemoteOutcome unknown = handle("QV_RemoteGuideMode 2");
    EXPECT_FALSE(unknown.taken);
    EXPECT_EQ(unknown.reason, "guide mode 0 (standard) or 1 (seeing) expected");
    EXPECT_EQ(h.session.Options().Law, GuideLaw::kSeeingAware);
    EXPECT_TRUE(handle("QV_RemoteGuideMode 0").taken);
    EXPECT_EQ(h.session.Options().Law, GuideLaw::kStandard);
    // A missing number is caught by the parser, before the control ever sees a command.
    EXPECT_EQ(ParseRemoteLine("QV_RemoteGuideMode").code, RemoteParseCode::kMissingNumber);
}

}  // namespace
}  // namespace corvale
