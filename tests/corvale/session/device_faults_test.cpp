// Devices that go away while the session guides, in virtual time: a camera that stops, a camera
// and a mount whose server restarts, a mount that vanishes during calibration.

#include <gtest/gtest.h>

#include <string>

#include "corvale/session/live_session.h"
#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale::test {
namespace {

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

class DeviceFaultsTest : public SimulatedFixture {
protected:
    std::unique_ptr<SimulatedSession> Guiding() {
        SimulatedSessionConfig config = QuickConfig();
        config.messages = &messages;
        auto session = MakeGuiding(config);
        if (session) {
            session->Run(10);
        }
        return session;
    }

    int Pulses(SimulatedSession& session) {
        const PulseTotals p = session.GuidingResult().pulses;
        return p.ewCount + p.nsCount;
    }
};

// While no frame comes, the ticks are no measurements and no pulse goes out on them; the user
// hears of it once; restarting the pipeline brings the frames back and guiding goes on.
TEST_F(DeviceFaultsTest, ACameraThatStopsIsToldOnceAndGuidedAround) {
    auto session = Guiding();
    ASSERT_TRUE(session);
    const GuidingSummary before = session->GuidingResult();
    EXPECT_EQ(before.ticksWithoutFrame, 0);
    const int pulsesBefore = Pulses(*session);
    ASSERT_GT(pulsesBefore, 0);

    // The reconnect brings the stream back, so keep it down for the whole outage.
    session->Cameras().SetServerUp(false);
    session->Run(1.5);  // a guide step may still use the last frame
    const int pulsesAtOutage = Pulses(*session);
    const std::int64_t measuredAtOutage = session->GuidingResult().measured.samples;
    session->Run(20);
    const GuidingSummary during = session->GuidingResult();
    EXPECT_EQ(Pulses(*session), pulsesAtOutage) << "pulses on frames that never came";
    EXPECT_GE(during.ticksWithoutFrame, 40);  // 2 per second
    EXPECT_EQ(during.measured.samples, measuredAtOutage) << "frozen data measured as new";
    EXPECT_EQ(Count(messages.str(), "The camera stopped delivering frames"), 1) << messages.str();
    EXPECT_TRUE(session->Live().DeviceStatus().cameraLost);
    EXPECT_TRUE(session->Session().State().Guiding);

    session->Cameras().SetServerUp(true);
    session->Run(20);  // the next retry (at most 16 s away) starts the camera again
    const LiveDeviceStatus status = session->Live().DeviceStatus();
    EXPECT_FALSE(status.cameraLost);
    EXPECT_GE(status.cameraReconnects, 1);
    EXPECT_EQ(Count(messages.str(), "The camera delivers frames again"), 1) << messages.str();
    session->Run(10);
    EXPECT_GT(Pulses(*session), pulsesAtOutage);
    EXPECT_GT(session->GuidingResult().measured.samples, during.measured.samples + 15);
    // Guiding on: the star is back at the target.
    const sim::SimSkyOffset error = session->TrueGuideError();
    EXPECT_LT(std::hypot(error.west, error.north), 2.0);
}

// A camera that hangs without its server going away: the pipeline restart revives it within
// the first retry.
TEST_F(DeviceFaultsTest, AStalledStreamIsRestarted) {
    auto session = Guiding();
    ASSERT_TRUE(session);
    session->Cameras().SetDelivering(false);
    session->Run(1.5);
    const int pulses = Pulses(*session);
    const int ticks = session->GuidingResult().ticksWithoutFrame;
    session->Run(2);  // the filter is still there, but shows the same frame
    EXPECT_EQ(Pulses(*session), pulses);
    EXPECT_GE(session->GuidingResult().ticksWithoutFrame, ticks + 4);
    session->Run(4.5);
    EXPECT_EQ(Count(messages.str(), "The camera stopped delivering frames"), 1);
    EXPECT_EQ(Count(messages.str(), "The camera delivers frames again"), 1);
    EXPECT_EQ(session->Live().DeviceStatus().cameraReconnects, 1);
    EXPECT_EQ(session->Cameras().Starts(), 2);
}

// The mount's server restarts: the mount answers again but knows of no connection. The session
// says so once, connects again and guides on with the calibration it had.
TEST_F(DeviceFaultsTest, AMountWhoseServerRestartsIsConnectedAgain) {
    auto session = Guiding();
    ASSERT_TRUE(session);
    const Calibration calibration = session->Guide().calibration;
    sim::SimMount& mount = session->Mount();
    mount.DropConnection();
    mount.RefuseConnection(true);
    session->Run(30);
    EXPECT_TRUE(session->Live().DeviceStatus().mountLost);
    EXPECT_EQ(Count(messages.str(), "The mount stopped answering"), 1) << messages.str();
    const int pulsesDown = Pulses(*session);

    mount.RefuseConnection(false);  // the server is back; Connected reads false there
    session->Run(20);
    const LiveDeviceStatus status = session->Live().DeviceStatus();
    EXPECT_FALSE(status.mountLost);
    EXPECT_EQ(status.mountReconnects, 1);
    EXPECT_EQ(Count(messages.str(), "The mount is connected again"), 1) << messages.str();
    EXPECT_TRUE(session->Session().State().Guiding);
    EXPECT_GT(Pulses(*session), pulsesDown);
    EXPECT_EQ(session->Guide().calibration.WestX, calibration.WestX);
    EXPECT_EQ(session->Guide().calibration.EWRate, calibration.EWRate);
    session->Run(30);
    const sim::SimSkyOffset error = session->TrueGuideError();
    EXPECT_LT(std::hypot(error.west, error.north), 2.0);
}

// A mount gone during calibration is said once per outage, not at every calibration step.
TEST_F(DeviceFaultsTest, AMountGoneDuringCalibrationIsSaidOncePerOutage) {
    SimulatedSessionConfig config = QuickConfig();
    config.messages = &messages;
    auto session = Make(config);
    ASSERT_TRUE(session);
    session->Session().FullCalibrate();
    session->Run(2);
    session->Mount().DropConnection();
    session->Mount().RefuseConnection(true);
    session->Run(60);
    EXPECT_EQ(Count(messages.str(), "ASCOM Scope not connected properly.  Cannot calibrate."), 1)
        << messages.str();
    EXPECT_EQ(Count(messages.str(), "The mount stopped answering"), 1);
}

}  // namespace
}  // namespace corvale::test
