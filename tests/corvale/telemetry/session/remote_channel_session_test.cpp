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
    RemoteControl control(RemoteControlContext{h.session, h.sky, h.model, h.engine, h.scheduler,
                                               h.log, h.hub, nullptr, nullptr});
    RemoteChannel channel(control, &h.log);
    const std::string path = h.folder / "remote.sock";
    ASSERT_EQ(channel.Open(path), RemoteChannel::OpenCode::kOpen);
    RemotePollTimer poll(h.scheduler, channel);
    poll.Start();

    RawClient client(path);
    ASSERT_TRUE(client.Connected());
    client.Send(
        "QV_RemoteLock\nQV_RemoteGuide\nQV_RemoteLog\nQV_RemoteMarkLog 7 -8\n"
        "QV_RemoteExposure -3\npulse 2 500\nQV_RemoteFly\n");
    h.Run(RemotePollTimer::kPeriodMs);
    EXPECT_EQ(client.Take(),
              "OK QV_RemoteLock\nOK QV_RemoteGuide\nOK QV_RemoteLog\nOK QV_RemoteMarkLog\n"
              "REFUSED no camera\nREFUSED no mount\nREFUSED unknown command\n");
    EXPECT_TRUE(h.session.State().Locked);
    EXPECT_TRUE(h.session.State().Guiding);
    EXPECT_TRUE(h.hub.IsLogging());
    EXPECT_TRUE(h.commentPrompt.captions.empty());

    // The next commands wait for the next poll; nothing runs between polls.
    client.Send("QV_RemoteUnGuide\nQV_RemoteUnLog\n");
    EXPECT_EQ(client.Take(), "");
    h.Run(RemotePollTimer::kPeriodMs);
    EXPECT_EQ(client.Take(), "OK QV_RemoteUnGuide\nOK QV_RemoteUnLog\n");
    EXPECT_FALSE(h.session.State().Guiding);
    EXPECT_FALSE(h.hub.IsLogging());
    poll.Stop();
    EXPECT_FALSE(poll.Running());
}

}  // namespace
}  // namespace corvale
