/*
 * Tests RemoteChannel over a real Unix-domain socket in a temporary folder. The fixture opens a
 * channel, and RawClient connects and writes raw bytes. Poll is called by hand to accept
 * connections, read lines, dispatch them to RecordingHandler and write replies. The client then
 * reads whatever is waiting without blocking, so every test polls after each Send before checking
 * replies, handler commands or the returned RemotePollStats. The tests pin the channel's limits on
 * commands and bytes per poll, pending replies, idle polls, connection count and peer user. They
 * also check the permissions of the socket and its folder, and what Open does with occupied,
 * unsafe or too-long paths.
 */
#include "corvale/telemetry/remote_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <numeric>

#include "tests/corvale/telemetry/recording_log.h"
#include "tests/corvale/telemetry/remote_test_support.h"
#include "tests/corvale/telemetry/temp_folder.h"

namespace corvale {
namespace {

using ::testing::HasSubstr;
using testing::RawClient;

// Members are built in declaration order, so folder, log and handler exist before channel and are
// destroyed after it. This covers the channel's whole life.
class RemoteChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The socket sits in a subfolder whose mode SocketAndFolderAreClosedToOthers expects to be
        // 0700.
        path = folder / "corvale/remote.sock";
        ASSERT_EQ(channel.Open(path), RemoteChannel::OpenCode::kOpen);
    }

    testing::TempFolder folder;
    testing::RecordingLog log;
    testing::RecordingHandler handler;
    RemoteChannel channel{handler, &log};
    std::string path;
};

TEST_F(RemoteChannelTest, CommandIsDispatchedAndAnswered) {
    RawClient client(path);
    ASSERT_TRUE(client.Connected());
    // Both lines reach the handler. RecordingHandler refuses kPulse by default with "no engine",
    // so one command counts as taken and one as refused.
    client.Send("QV_RemoteSetShift 10030 9990\npulse 2 500\n");
    const RemotePollStats stats = channel.Poll();
    EXPECT_EQ(stats.accepted, 1);
    EXPECT_EQ(stats.commandsTaken, 1);
    EXPECT_EQ(stats.commandsRefused, 1);
    EXPECT_EQ(client.Take(), "OK QV_RemoteSetShift\nREFUSED no engine\n");
    ASSERT_EQ(handler.commands.size(), 2u);
    EXPECT_EQ(handler.commands[0], (RemoteCommand{RemoteCommandKind::kSetShift, 10030, 9990}));
    EXPECT_EQ(handler.commands[1], (RemoteCommand{RemoteCommandKind::kPulse, 2, 500}));

    // The connection stays for further commands until the client ends it.
    client.Send("QV_RemoteGuide\n");
    channel.Poll();
    EXPECT_EQ(client.Take(), "OK QV_RemoteGuide\n");
    // EndInput half-closes the client's write side. The next Poll sees the end of the stream,
    // closes the connection and removes the client.
    client.EndInput();
    channel.Poll();
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_EQ(channel.ClientCount(), 0u);
}

TEST_F(RemoteChannelTest, BadLinesAreRefusedWithAReasonAndReachNoHandler) {
    RawClient client(path);
    // Each bad line earns exactly one reply, in order. The fourth line is the empty one between
    // "\n\n". 9999999999 is larger than the int32 maximum, 2147483647.
    client.Send(
        "QV_RemoteFly\nQV_RemoteExposure many\nQV_RemoteGain 9999999999\n\n"
        "QV_RemoteSetShift 1\n");
    channel.Poll();
    EXPECT_EQ(client.Take(),
              "REFUSED unknown command\nREFUSED bad number\nREFUSED number out of range\n"
              "REFUSED empty line\nREFUSED missing number\n");
    EXPECT_TRUE(handler.commands.empty());
}

TEST_F(RemoteChannelTest, OverlongLineIsRefusedAndTheConnectionGoesOn) {
    RawClient client(path);
    // 14 + 3000 bytes with no newline passes the line limit. The line only ends at the newline
    // after the 3000 'y' bytes of the next send, and it is refused once as a whole.
    client.Send("QV_RemoteGuide" + std::string(3000, 'x'));
    channel.Poll();
    client.Send(std::string(3000, 'y') + "\nQV_RemoteLock\n");
    channel.Poll();
    channel.Poll();
    EXPECT_EQ(client.Take(), "REFUSED line too long\nOK QV_RemoteLock\n");
    ASSERT_EQ(handler.commands.size(), 1u);
    EXPECT_EQ(handler.commands[0].kind, RemoteCommandKind::kLock);
}

TEST_F(RemoteChannelTest, FloodIsRefusedBeyondTheLimitOfOnePoll) {
    RawClient client(path);
    std::string flood;
    // 50 lines × 16 bytes = 800 bytes, all read in one poll. The first 8 are taken, and the other
    // 42 each get a "too many commands" reply, so 50 replies arrive. The flood is logged once, not
    // once per refused line.
    for (int i = 0; i < 50; ++i) {
        flood += "QV_RemoteDither\n";
    }
    client.Send(flood);
    const RemotePollStats stats = channel.Poll();
    EXPECT_EQ(stats.commandsTaken, 8);
    EXPECT_EQ(stats.commandsRefused, 42);
    EXPECT_EQ(handler.commands.size(), 8u);
    const std::string replies = client.Take();
    EXPECT_EQ(std::count(replies.begin(), replies.end(), '\n'), 50);
    EXPECT_THAT(replies, HasSubstr("REFUSED too many commands\n"));
    EXPECT_EQ(log.lines.size(), 1u);

    // The next poll takes commands again.
    client.Send("QV_RemoteDither\n");
    channel.Poll();
    EXPECT_EQ(client.Take(), "OK QV_RemoteDither\n");
}

TEST_F(RemoteChannelTest, EndlessStreamDoesNotHoldUpAPoll) {
    RawClient client(path);
    // Far more than one poll reads: each poll handles a bounded share and returns.
    std::string flood;
    // 3750 lines of 16 bytes is about 60000 bytes. With at most 4096 bytes read per poll, one poll
    // can see at most 4096 / 16 = 256 lines.
    while (flood.size() < 60000) {
        flood += "QV_RemoteDither\n";
    }
    client.Send(flood);
    const RemotePollStats first = channel.Poll();
    EXPECT_EQ(first.commandsTaken, 8);
    EXPECT_LE(first.commandsTaken + first.commandsRefused, 4096 / 16);
}

TEST_F(RemoteChannelTest, ClientThatNeverReadsItsRepliesIsDropped) {
    RawClient client(path);
    // Every empty line earns a refusal; the replies pile up unread until the channel gives up.
    const std::string lines(4096, '\n');
    int dropped = 0;
    for (int i = 0; i < 200 && dropped == 0; ++i) {
        client.Send(lines);
        dropped += channel.Poll().clientsDropped;
    }
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(channel.ClientCount(), 0u);
}

TEST_F(RemoteChannelTest, OtherUsersAreRefused) {
    // geteuid() + 1 differs from this process's effective user, so the connecting peer counts as
    // another user and is refused.
    channel.SetAllowedUserForTest(geteuid() + 1);
    RawClient client(path);
    const RemotePollStats stats = channel.Poll();
    EXPECT_EQ(stats.refusedConnections, 1);
    EXPECT_EQ(channel.ClientCount(), 0u);
    EXPECT_EQ(client.Take(), "REFUSED not your session\n");
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_THAT(log.lines.back(), HasSubstr("another user"));
}

TEST_F(RemoteChannelTest, TooManyConnectionsAreRefused) {
    std::vector<std::unique_ptr<RawClient>> clients;
    // The channel accepts 8 clients. The ninth is told why it is refused rather than being left
    // waiting.
    for (int i = 0; i < 9; ++i) {
        clients.push_back(std::make_unique<RawClient>(path));
    }
    const RemotePollStats stats = channel.Poll();
    EXPECT_EQ(stats.accepted, 8);
    EXPECT_EQ(stats.refusedConnections, 1);
    EXPECT_EQ(clients.back()->Take(), "REFUSED too many connections\n");
}

TEST_F(RemoteChannelTest, IdleClientIsDroppedAfterTheIdleLimit) {
    RawClient client(path);
    int dropped = 0;
    int polls = 0;
    // The count includes the poll that drops the client, hence maxIdlePolls + 1 polls. The
    // 1000-poll cap stops a failing run from looping forever.
    while (dropped == 0 && polls < 1000) {
        dropped += channel.Poll().clientsDropped;
        ++polls;
    }
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(polls, RemoteChannelLimits{}.maxIdlePolls + 1);
}

// Every leaving order of 2 and 3 clients is tried, 2 + 6 orders in all, each with a fresh folder
// and channel. After each client leaves, every client still connected must get its Lock answered.
TEST(RemoteChannelLeaving, EachClientLeavesAloneInEveryOrder) {
    for (const int count : {2, 3}) {
        std::vector<int> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        do {
            testing::TempFolder folder;
            testing::RecordingHandler handler;
            RemoteChannel channel(handler);
            const std::string path = folder / "remote.sock";
            ASSERT_EQ(channel.Open(path), RemoteChannel::OpenCode::kOpen);
            std::vector<std::unique_ptr<RawClient>> clients;
            for (int i = 0; i < count; ++i) {
                clients.push_back(std::make_unique<RawClient>(path));
            }
            channel.Poll();
            ASSERT_EQ(channel.ClientCount(), static_cast<std::size_t>(count));
            // left marks the clients that have ended input, so only those still connected send.
            std::vector<bool> left(static_cast<std::size_t>(count), false);
            // name builds up the order so far, e.g. "order 2 0 1", for failure messages.
            std::string name = "order";
            for (const int leaver : order) {
                name += " " + std::to_string(leaver);
                clients[leaver]->EndInput();
                channel.Poll();
                left[leaver] = true;
                EXPECT_TRUE(clients[leaver]->ClosedByPeer()) << name;
                for (int i = 0; i < count; ++i) {
                    if (!left[i]) {
                        clients[i]->Send("QV_RemoteLock\n");
                        channel.Poll();
                        EXPECT_EQ(clients[i]->Take(), "OK QV_RemoteLock\n")
                            << name << ": client " << i << " still there";
                    }
                }
            }
            EXPECT_EQ(channel.ClientCount(), 0u) << name;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST_F(RemoteChannelTest, HalfClosedClientThatNeverReadsIsDroppedAfterTheIdleLimit) {
    // Room enough for its replies to outgrow the socket while it is still a client.
    RemoteChannelLimits limits;
    // 1 << 22 is 4194304 bytes. 30 rounds of 4096 refusals × 19 bytes is 2334720 bytes, which
    // overfills the socket but stays under this limit, so the pending-reply limit never ends the
    // client.
    limits.maxPendingReply = 1 << 22;
    limits.maxIdlePolls = 5;
    RemoteChannel patient(handler, &log, limits);
    const std::string patientPath = folder / "patient.sock";
    ASSERT_EQ(patient.Open(patientPath), RemoteChannel::OpenCode::kOpen);
    RawClient client(patientPath);
    const std::string lines(4096, '\n');  // each empty line earns a refusal
    for (int i = 0; i < 30; ++i) {
        client.Send(lines);
        patient.Poll();
    }
    ASSERT_EQ(patient.ClientCount(), 1u);
    // Once half-closed and still never reading, the client must be dropped by the idle limit of 5
    // polls, well within the 50-poll cap.
    client.EndInput();
    int dropped = 0;
    for (int i = 0; i < 50 && dropped == 0; ++i) {
        dropped += patient.Poll().clientsDropped;
    }
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(patient.ClientCount(), 0u);
}

TEST_F(RemoteChannelTest, SocketAndFolderAreClosedToOthers) {
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The socket is read-write for its owner only, and the folder above it is 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat((folder / "corvale").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RemoteChannelTest, SecondListenerOnTheSamePathIsRefused) {
    testing::RecordingHandler otherHandler;
    RemoteChannel second(otherHandler, &log);
    // The first channel is still listening on path, so a second Open there reports kInUse.
    EXPECT_EQ(second.Open(path), RemoteChannel::OpenCode::kInUse);
    // The first one still works.
    RawClient client(path);
    client.Send("QV_RemoteLock\n");
    channel.Poll();
    EXPECT_EQ(client.Take(), "OK QV_RemoteLock\n");
}

TEST_F(RemoteChannelTest, CloseRemovesTheSocketAndAStaleOneIsReplaced) {
    channel.Close();
    struct stat info {};
    EXPECT_NE(lstat(path.c_str(), &info), 0);
    EXPECT_FALSE(RawClient(path).Connected());

    // A socket file left behind by a program that ended without closing.
    {
        // Binding creates the socket file, and closing without unlinking leaves it there with
        // nobody listening. Open must replace it.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_EQ(channel.Open(path), RemoteChannel::OpenCode::kOpen);
    RawClient client(path);
    client.Send("QV_RemoteLock\n");
    channel.Poll();
    EXPECT_EQ(client.Take(), "OK QV_RemoteLock\n");
}

TEST(RemoteChannelOpen, RefusesUnsafePlaces) {
    testing::TempFolder folder;
    testing::RecordingLog log;
    testing::RecordingHandler handler;
    RemoteChannel channel(handler, &log);

    std::ofstream(folder / "file.sock") << "not a socket";
    // A regular file at the path is refused, and its contents are left untouched.
    EXPECT_EQ(channel.Open(folder / "file.sock"), RemoteChannel::OpenCode::kPathOccupied);
    EXPECT_EQ(testing::ReadFile(folder / "file.sock"), "not a socket");

    ASSERT_EQ(mkdir((folder / "shared").c_str(), 0777), 0);
    // chmod is needed because mkdir's mode is reduced by the umask, and the folder must be
    // writable by others to be refused.
    ASSERT_EQ(chmod((folder / "shared").c_str(), 0777), 0);
    EXPECT_EQ(channel.Open(folder / "shared/remote.sock"), RemoteChannel::OpenCode::kUnsafeFolder);

    // The folder plus 200 characters is longer than sun_path can hold.
    EXPECT_EQ(channel.Open(folder / std::string(200, 'n')), RemoteChannel::OpenCode::kPathTooLong);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.Poll().accepted, 0);
    EXPECT_EQ(log.lines.size(), 1u);  // reported once
}

TEST_F(RemoteChannelTest, HandlerMayCloseTheChannelFromACommand) {
    // The handler closes the channel from inside Handle, during Poll. The Lock after Exit must not
    // be dispatched, and the client sees its connection closed.
    handler.onCommand = [&](const RemoteCommand& command) {
        if (command.kind == RemoteCommandKind::kExit) {
            channel.Close();
        }
    };
    RawClient client(path);
    client.Send("QV_RemoteExit\nQV_RemoteLock\n");
    channel.Poll();
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(handler.commands.size(), 1u);
    EXPECT_TRUE(client.ClosedByPeer());
}

}  // namespace
}  // namespace corvale
