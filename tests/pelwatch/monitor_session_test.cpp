/*
 * MonitorSession listens for status datagrams on a UDP port, and each Tick reads the waiting ones
 * into its StatusMonitor, whose display and counts the tests inspect. A recorded guiding session
 * is replayed in step with the ticks and then left to go silent until the alarm fires. Other tests
 * cover reading queued datagrams in order, the per-tick read limit, moving to a new port and
 * keeping the old socket when Listen fails.
 */
#include "pelwatch/monitor_session.h"

#include <gtest/gtest.h>

#include "common/status_parser.h"
#include "tests/pelwatch/loopback_replay.h"

namespace corvale::pelwatch {
namespace {

using test::LoopbackSender;
using test::Replay;
using test::StatusText;

class MonitorSessionTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose; Port() reports the one bound.
    void SetUp() override { ASSERT_TRUE(session.Listen(0, "127.0.0.1")); }

    MonitorSession session;
    LoopbackSender sender;
};

TEST_F(MonitorSessionTest, RecordedGuidingSessionShowsItsLastStatus) {
    Replay replay(test::LoadRecording("guiding_session.txt"), session.Port());
    ASSERT_GT(replay.Groups().size(), 20u);
    int tick = 0;
    // Before each tick, Replay sends every group that is due by then, so ticks and recorded groups
    // stay in step.
    while (!replay.Done()) {
        replay.Before(++tick);
        session.Tick();
    }
    const StatusParseResult last = ParseStatus(replay.Groups().back().front());
    ASSERT_EQ(last.code, StatusParseCode::kOk);
    const MonitorDisplay& shown = session.Monitor().Display();
    EXPECT_TRUE(shown.guiding);
    EXPECT_TRUE(shown.HasStar());
    // The display holds x as a fraction of the 640-pixel camera width.
    EXPECT_DOUBLE_EQ(shown.starX, last.fields.xRight / 640);
    EXPECT_DOUBLE_EQ(shown.fwhm, last.fields.fwhm);
    EXPECT_DOUBLE_EQ(shown.errorWestEast, last.fields.errorWest);
    const DatagramCounts& counts = session.Monitor().Counts();
    EXPECT_EQ(counts.status, replay.Groups().size());
    // Every recorded group has one STATUS datagram; the other kinds outnumber these.
    EXPECT_GT(counts.other, counts.status);  // CAMERA, GUIDE and GUIDEPARMS
    EXPECT_EQ(counts.ignored, 0u);

    // Corvale stops: the alarm comes 20 s after the last star, then every 20 s.
    std::vector<int> alarmTicks;
    // 45 s of ticks with nothing sent. Alarms come at 20 s and 40 s after the last star, which
    // makes two, 20 s apart.
    for (int i = 0; i < 45 * StatusMonitor::kTicksPerSecond; ++i) {
        if (session.Tick().alarm) {
            alarmTicks.push_back(i);
        }
    }
    ASSERT_EQ(alarmTicks.size(), 2u);
    EXPECT_EQ(alarmTicks[1] - alarmTicks[0], 20 * StatusMonitor::kTicksPerSecond);
    EXPECT_FALSE(session.Monitor().Display().HasStar());
}

TEST_F(MonitorSessionTest, EveryWaitingDatagramIsTakenInOrder) {
    // Several senders' ticks queued up: the display shows the newest, none is left behind.
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(sender.Send(session.Port(), StatusText(10.0 * i, 100, false)));
    }
    // One tick reads all ten. The last one sent, x = 100, is shown as 100 / 640.
    session.Tick();
    EXPECT_EQ(session.Monitor().Counts().status, 10u);
    EXPECT_DOUBLE_EQ(session.Monitor().Display().starX, 100.0 / 640);
}

TEST_F(MonitorSessionTest, AFloodWaitsForTheNextTicks) {
    // Ten more 600-byte datagrams than one tick may read. Each one is counted as ignored. The
    // first tick stops at kMaxDatagramsPerTick, and the second reads the remaining ten.
    const int flood = MonitorSession::kMaxDatagramsPerTick + 10;
    for (int i = 0; i < flood; ++i) {
        ASSERT_TRUE(sender.Send(session.Port(), std::string(600, 'x')));  // oversized
    }
    session.Tick();
    EXPECT_EQ(session.Monitor().Counts().ignored,
              static_cast<std::uint64_t>(MonitorSession::kMaxDatagramsPerTick));
    session.Tick();
    EXPECT_EQ(session.Monitor().Counts().ignored, static_cast<std::uint64_t>(flood));
}

TEST_F(MonitorSessionTest, NewPortTakesEffectAtOnceAndTheOldOneGoesDeaf) {
    const std::uint16_t oldPort = session.Port();
    // `other` only serves to learn a free port. It is replaced by a fresh session after `session`
    // has bound that port.
    MonitorSession other;  // only to find a free port
    ASSERT_TRUE(other.Listen(0, "127.0.0.1"));
    const std::uint16_t newPort = other.Port();
    ASSERT_TRUE(session.Listen(newPort, "127.0.0.1"));
    other = MonitorSession();
    EXPECT_EQ(session.Port(), newPort);

    // A datagram sent to the old port is not counted. The one sent to the new port gives 64 / 640
    // = 0.1.
    sender.Send(oldPort, StatusText(64, 48, false));
    session.Tick();
    EXPECT_EQ(session.Monitor().Counts().status, 0u);
    sender.Send(newPort, StatusText(64, 48, false));
    session.Tick();
    EXPECT_EQ(session.Monitor().Counts().status, 1u);
    EXPECT_DOUBLE_EQ(session.Monitor().Display().starX, 0.1);
}

TEST_F(MonitorSessionTest, AnUnusablePortKeepsTheOldSocket) {
    const std::uint16_t port = session.Port();
    // A malformed address and an address this machine does not have both fail, and `session` keeps
    // listening on its old port.
    EXPECT_FALSE(session.Listen(0, "not an address"));
    EXPECT_FALSE(session.Listen(0, "192.0.2.1"));  // not an address of this machine
    EXPECT_EQ(session.Port(), port);
    sender.Send(port, StatusText(64, 48, false));
    session.Tick();
    EXPECT_EQ(session.Monitor().Counts().status, 1u);
}

}  // namespace
}  // namespace corvale::pelwatch
