/*
 * Sends status datagrams with UdpStatusSender to a StatusReceiver on the loopback address and
 * checks them with the shared status parser. The fixture binds the receiver to port 0 so the
 * system picks a free port, then points the sender at that port. Receive returns kNone when
 * nothing is queued, which lets a test prove that a datagram was not sent. The tests cover turning
 * broadcasting on and off, port and address changes, and failures reported once to the recording
 * log. They also cover loopback broadcast, oversized datagrams and the guide-parameter countdown.
 */
#include "corvale/telemetry/udp_status_sender.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/status_datagrams.h"
#include "common/status_parser.h"
#include "common/status_receiver.h"
#include "corvale/telemetry/guide_parms_countdown.h"
#include "tests/corvale/telemetry/recording_log.h"

namespace corvale {
namespace {

using ::testing::HasSubstr;

// Every datagram of these tests goes to 127.0.0.1 only.
class LoopbackBroadcast : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 asks the system for any free port, and Port then reports the one actually bound.
        ASSERT_TRUE(receiver.Open(0, "127.0.0.1"));
        port = receiver.Port();
        ASSERT_NE(port, 0);
        sender.SetSettings(BroadcastSettings{true, "127.0.0.1", port});
    }

    testing::RecordingLog log;
    StatusReceiver receiver;
    // Errors go to the recording log, so tests can count how often each one is reported.
    UdpStatusSender sender{&log};
    int port = 0;
};

TEST_F(LoopbackBroadcast, StatusRoundTripFromSenderToReceiver) {
    StatusFields status;
    status.xRight = 320;
    status.yUp = 240;
    status.cameraWidth = 640;
    status.cameraHeight = 480;
    status.guiding = true;
    status.errorWest = 0.5;
    // FormatStatus and ParseStatus must agree field by field, including the fractional 0.5.
    ASSERT_EQ(sender.Send(FormatStatus(status)), UdpStatusSender::SendCode::kSent);
    // The camera line goes out through the same socket, but SendDatagram returns no code.
    sender.SendDatagram(FormatCamera(CameraFields{-5, 50, -13, -1, 0, 255}));

    const auto first = receiver.Receive();
    ASSERT_EQ(first.code, StatusReceiver::ReceiveCode::kDatagram);
    const StatusParseResult parsed = ParseStatus(first.text);
    ASSERT_EQ(parsed.code, StatusParseCode::kOk);
    EXPECT_EQ(parsed.fields, status);

    const auto second = receiver.Receive();
    ASSERT_EQ(second.code, StatusReceiver::ReceiveCode::kDatagram);
    EXPECT_EQ(second.text, "DEDUDEZ ASTRO CAMERA QV 01 -5 50 -13 -1 0 255");
    // The parser accepts only status lines, so the camera line comes back as kNotStatus.
    EXPECT_EQ(ParseStatus(second.text).code, StatusParseCode::kNotStatus);

    EXPECT_EQ(receiver.Receive().code, StatusReceiver::ReceiveCode::kNone);
    // Successful sends write nothing to the log.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(LoopbackBroadcast, NothingIsCreatedOrSentWhileBroadcastingIsOff) {
    // A sender that starts disabled refuses with kDisabled and never makes a socket.
    UdpStatusSender off(&log);
    off.SetSettings(BroadcastSettings{false, "127.0.0.1", port});
    EXPECT_EQ(off.Send("DEDUDEZ ASTRO CAMERA QV 01 1 2 3 4 5 6"),
              UdpStatusSender::SendCode::kDisabled);
    EXPECT_FALSE(off.HasSocket());
    EXPECT_EQ(receiver.Receive().code, StatusReceiver::ReceiveCode::kNone);

    // Switching it off later keeps the socket but stops sending.
    ASSERT_EQ(sender.Send("one"), UdpStatusSender::SendCode::kSent);
    // Disabling later keeps the socket already made. Only "one", sent before the change, arrives.
    sender.SetSettings(BroadcastSettings{false, "127.0.0.1", port});
    EXPECT_EQ(sender.Send("two"), UdpStatusSender::SendCode::kDisabled);
    EXPECT_TRUE(sender.HasSocket());
    EXPECT_EQ(receiver.Receive().text, "one");
    EXPECT_EQ(receiver.Receive().code, StatusReceiver::ReceiveCode::kNone);
}

TEST_F(LoopbackBroadcast, ChangedPortTakesEffectWithTheSameSocket) {
    StatusReceiver second;
    ASSERT_TRUE(second.Open(0, "127.0.0.1"));
    ASSERT_EQ(sender.Send("to first"), UdpStatusSender::SendCode::kSent);
    // New settings redirect the next send through the same sender. The first receiver gets only
    // the datagram sent before the change.
    sender.SetSettings(BroadcastSettings{true, "127.0.0.1", second.Port()});
    ASSERT_EQ(sender.Send("to second"), UdpStatusSender::SendCode::kSent);
    EXPECT_EQ(receiver.Receive().text, "to first");
    EXPECT_EQ(second.Receive().text, "to second");
    EXPECT_EQ(receiver.Receive().code, StatusReceiver::ReceiveCode::kNone);
}

TEST_F(LoopbackBroadcast, SocketThatCannotBeCreatedIsReportedOnceAndTheProgramGoesOn) {
    UdpStatusSender failing(&log);
    // Forces socket creation to fail, so the test can check both the report and the recovery.
    failing.SimulateSocketFailureForTest(true);
    failing.SetSettings(BroadcastSettings{true, "127.0.0.1", port});
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(failing.Send("lost"), UdpStatusSender::SendCode::kNoSocket);
    }
    // Five failed sends produce a single log line.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_THAT(log.lines[0], HasSubstr("broadcasting is off"));

    // Once sockets can be made again, broadcasting resumes.
    failing.SimulateSocketFailureForTest(false);
    EXPECT_EQ(failing.Send("back"), UdpStatusSender::SendCode::kSent);
    EXPECT_EQ(receiver.Receive().text, "back");
}

TEST_F(LoopbackBroadcast, InvalidAddressFailsEverySendAndIsReportedOnce) {
    // The same malformed address is set twice and then port 0 is set, so every send fails with
    // kBadAddress. The log holds two lines, which shows that repeating a bad setting is not
    // reported again.
    sender.SetSettings(BroadcastSettings{true, "127.0.0", port});
    sender.SetSettings(BroadcastSettings{true, "127.0.0", port});
    EXPECT_EQ(sender.Send("x"), UdpStatusSender::SendCode::kBadAddress);
    EXPECT_EQ(sender.Send("x"), UdpStatusSender::SendCode::kBadAddress);
    // Port 0 is refused as a destination as well.
    sender.SetSettings(BroadcastSettings{true, "127.0.0.1", 0});
    EXPECT_EQ(sender.Send("x"), UdpStatusSender::SendCode::kBadAddress);
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(receiver.Receive().code, StatusReceiver::ReceiveCode::kNone);
}

TEST_F(LoopbackBroadcast, BroadcastAddressInsideLoopback) {
    // A broadcast-style address of 127.0.0.0/8 reaches a receiver bound to every address.
    StatusReceiver any;
    ASSERT_TRUE(any.Open(0, "0.0.0.0"));
    sender.SetSettings(BroadcastSettings{true, "127.255.255.255", any.Port()});
    if (sender.Send("bcast") != UdpStatusSender::SendCode::kSent) {
        GTEST_SKIP() << "loopback broadcast not routed on this machine";
    }
    const auto got = any.Receive();
    if (got.code == StatusReceiver::ReceiveCode::kNone) {
        GTEST_SKIP() << "loopback broadcast not delivered on this machine";
    }
    EXPECT_EQ(got.text, "bcast");
}

TEST_F(LoopbackBroadcast, OversizedDatagramIsMarkedAndRefusedByTheParser) {
    // A 26-character header plus 600 spaces makes 626 bytes, which the receiver must flag as
    // oversized.
    const std::string big = "DEDUDEZ ASTRO STATUS QV 01" + std::string(600, ' ');
    ASSERT_EQ(sender.Send(big), UdpStatusSender::SendCode::kSent);
    const auto got = receiver.Receive();
    ASSERT_EQ(got.code, StatusReceiver::ReceiveCode::kDatagram);
    EXPECT_TRUE(got.oversized);
    // The receiver keeps one byte past the limit, which is how it and the parser can tell the
    // datagram was cut.
    EXPECT_EQ(got.text.size(), kMaxDatagramLength + 1);
    EXPECT_EQ(ParseStatus(got.text).code, StatusParseCode::kOversized);
}

TEST(StatusReceiver, ClosedOrBadAddress) {
    StatusReceiver receiver;
    // Before Open there is no socket, so Receive reports kClosed.
    EXPECT_EQ(receiver.Receive().code, StatusReceiver::ReceiveCode::kClosed);
    // An address that does not parse makes Open fail, and Port stays 0.
    EXPECT_FALSE(receiver.Open(0, "not an address"));
    EXPECT_EQ(receiver.Port(), 0);
}

TEST(GuideParmsCountdown, FirstGuidingTickThenEveryEleventh) {
    GuideParmsCountdown countdown;
    std::string pattern;
    // In 23 ticks, X falls at ticks 0, 11 and 22: the first call fires, then every eleventh call
    // after it.
    for (int tick = 0; tick < 23; ++tick) {
        pattern += countdown.Tick() ? 'X' : '.';
    }
    EXPECT_EQ(pattern, "X..........X..........X");
}

}  // namespace
}  // namespace corvale
