// The session's status datagrams over UDP: loopback (127.0.0.1) only.

#include <gtest/gtest.h>

#include "common/status_parser.h"
#include "common/status_receiver.h"
#include "tests/corvale/telemetry/session/hub_fixture.h"

namespace corvale {
namespace {

using testing::HubSession;

// Binding to port 0 on loopback takes a free port, which the setup then names; one tick sends a
// status datagram, then a camera datagram, and nothing more.
TEST(HubBroadcast, SessionStatusRoundTripOverLoopback) {
    StatusReceiver receiver;
    ASSERT_TRUE(receiver.Open(0, "127.0.0.1"));
    HubSession h(/*udp=*/true);
    h.model.Data().BroadcastPort = receiver.Port();
    h.hub.SetEngineVersion(VersionTriple{6, 1, 0});
    h.Tick();

    const StatusReceiver::Received status = receiver.Receive();
    ASSERT_EQ(status.code, StatusReceiver::ReceiveCode::kDatagram);
    const StatusParseResult parsed = ParseStatus(status.text);
    ASSERT_EQ(parsed.code, StatusParseCode::kOk) << status.text;
    EXPECT_DOUBLE_EQ(parsed.fields.xRight, 300.0);
    // Worked: the star is on row 200 of a 480-row frame, so counted upward it is 479 - 200 = 279.
    EXPECT_DOUBLE_EQ(parsed.fields.yUp, 279.0);
    EXPECT_DOUBLE_EQ(parsed.fields.ew, -20.0);
    EXPECT_DOUBLE_EQ(parsed.fields.ns, -40.0);
    EXPECT_FALSE(parsed.fields.guiding);
    EXPECT_EQ(parsed.fields.cameraWidth, 640);
    EXPECT_EQ(parsed.fields.cameraHeight, 480);
    EXPECT_TRUE(parsed.fields.pierSideWest);
    EXPECT_DOUBLE_EQ(parsed.fields.declination, 60.25);
    EXPECT_EQ(parsed.fields.engineVersion, (VersionTriple{6, 1, 0}));
    const StatusReceiver::Received camera = receiver.Receive();
    ASSERT_EQ(camera.code, StatusReceiver::ReceiveCode::kDatagram);
    EXPECT_EQ(camera.text, "DEDUDEZ ASTRO CAMERA QV 01 -5 50 -10 5 1 100");
    EXPECT_EQ(receiver.Receive().code, StatusReceiver::ReceiveCode::kNone);

    // A new port in the setup takes the next datagram, on the same socket.
    StatusReceiver other;
    ASSERT_TRUE(other.Open(0, "127.0.0.1"));
    h.model.Data().BroadcastPort = other.Port();
    h.Tick();
    EXPECT_EQ(receiver.Receive().code, StatusReceiver::ReceiveCode::kNone);
    EXPECT_EQ(ParseStatus(other.Receive().text).code, StatusParseCode::kOk);
    EXPECT_TRUE(h.hub.Sender().HasSocket());

    // Switched off: nothing more leaves.
    while (other.Receive().code == StatusReceiver::ReceiveCode::kDatagram) {
    }
    h.model.Data().DoBroadcast = false;
    h.Tick();
    EXPECT_EQ(other.Receive().code, StatusReceiver::ReceiveCode::kNone);
}

// Five seconds of ticks with broadcasting off never open a socket.
TEST(HubBroadcast, NoSocketUntilBroadcastingIsOn) {
    HubSession h(/*udp=*/true);
    h.model.Data().DoBroadcast = false;
    h.Run(5'000);
    EXPECT_FALSE(h.hub.Sender().HasSocket());
}

TEST(HubBroadcast, AnUnusableAddressIsReportedOnceAndGuidingGoesOn) {
    HubSession h(/*udp=*/true);
    h.model.Data().BroadcastMask = "not-an-address";
    h.session.GuideCommand();
    h.Run(10'000);
    EXPECT_TRUE(h.session.State().Guiding);
    int reports = 0;
    for (const std::string& line : h.log.lines) {
        // Counts only lines starting with the message; ten seconds of ticks must report the bad
        // address once while guiding continues.
        reports += line.rfind("Status broadcast address is not valid", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace corvale
