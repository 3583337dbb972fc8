// A headless session of the sky simulator broadcasting to loopback: the mount's name, the
// calibration's pulses and result, and the guiding datagrams, all from the one hub.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status_parser.h"
#include "common/status_receiver.h"
#include "corvale/headless/simulated_session.h"
#include "corvale/telemetry/telemetry_hub.h"

namespace corvale {
namespace {

// Id under which SetUp registers the drain timer with the session's scheduler.
constexpr auto kDrainTimer = static_cast<TimerId>(41);

// Splits on single spaces and skips runs of them, so "A  B" gives {"A", "B"}. When no space
// follows, end is npos, substr takes the rest, and at = npos ends the loop.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// The datagram type is the third word; a mount-name datagram gives MOUNTNAME. Fewer than three
// words give "".
std::string TypeOf(const std::string& datagram) {
    const std::vector<std::string> words = Words(datagram);
    return words.size() > 2 ? words[2] : "";
}

class HeadlessBroadcast : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 asks for any free port. receiver.Port() then gives the port chosen, which goes
        // into BroadcastPort.
        ASSERT_TRUE(receiver.Open(0, "127.0.0.1"));
        SimulatedSessionConfig config;
        config.camera.width = 320;
        config.camera.height = 240;
        config.camera.framesPerSecond = 5;
        config.camera.seeingArcsec = 0.3;
        config.camera.seed = 7;
        config.writeDebugLog = false;
        config.processWorkingDirectory = false;
        config.startUnixMs = 1710892800000;
        config.setupSettings = {"DoBroadcast=1", "BroadcastMask=127.0.0.1",
                                "BroadcastPort=" + std::to_string(receiver.Port())};
        std::string error;
        sim = SimulatedSession::Create(config, &error);
        ASSERT_TRUE(sim != nullptr) << error;
        // This collects what was sent while the session was created, such as the mount name and
        // the restored calibration, before the timer takes over.
        Drain();
        // Virtual time runs far faster than anyone reads: take the datagrams as they come.
        sim->Scheduler().StartTimer(kDrainTimer, 100, [this] { Drain(); });
    }

    void Drain() {
        for (;;) {
            // The loop stops at the first result that is not a datagram, so Drain never waits.
            StatusReceiver::Received got = receiver.Receive();
            if (got.code != StatusReceiver::ReceiveCode::kDatagram) {
                return;
            }
            received.push_back(got.text);
        }
    }

    std::vector<std::string> OfType(const std::string& type) const {
        std::vector<std::string> found;
        for (const std::string& d : received) {
            if (TypeOf(d) == type) {
                found.push_back(d);
            }
        }
        return found;
    }

    StatusReceiver receiver;
    std::unique_ptr<SimulatedSession> sim;
    std::vector<std::string> received;
};

TEST_F(HeadlessBroadcast, MountNameCalibrationAndGuidingGoOutThroughOneSender) {
    // The connection announces the mount, the restored calibration follows.
    ASSERT_FALSE(received.empty());
    const Telescope* telescope = sim->Mover().GetTelescope();
    ASSERT_NE(telescope, nullptr);
    EXPECT_EQ(received[0], "DEDUDEZ ASTRO MOUNTNAME QV 01 " + telescope->DriverName());
    EXPECT_EQ(OfType("CALINFO").size(), 1u);
    EXPECT_FALSE(OfType("STATUS").empty());
    // STATUS and CAMERA datagrams come in pairs, one of each per tick.
    EXPECT_EQ(OfType("STATUS").size(), OfType("CAMERA").size());
    EXPECT_TRUE(OfType("GUIDE").empty());

    // Every pulse of the calibration's moves: 500 ms on one axis, flagged as a run.
    received.clear();
    ASSERT_TRUE(sim->Calibrate());
    Drain();
    const std::vector<std::string> calibrationPulses = OfType("GUIDE");
    ASSERT_GE(calibrationPulses.size(), 4u);
    bool sawNorth = false;
    bool sawEast = false;
    for (const std::string& g : calibrationPulses) {
        const std::vector<std::string> w = Words(g);
        // w[7] and w[8] are the EW and NS pulse lengths, and w[9] is the flag word. Bit 256 marks
        // a calibration run.
        ASSERT_EQ(w.size(), 10u) << g;
        const int ew = std::stoi(w[7]);
        const int ns = std::stoi(w[8]);
        EXPECT_EQ(std::abs(ew) + std::abs(ns), 500) << g;
        EXPECT_TRUE(ew == 0 || ns == 0) << g;
        EXPECT_NE(std::stoi(w[9]) & 256, 0) << g;
        sawNorth = sawNorth || ns > 0;
        // East pulses carry a negative EW value, and north pulses a positive NS value.
        sawEast = sawEast || ew < 0;
    }
    EXPECT_TRUE(sawNorth);
    EXPECT_TRUE(sawEast);
    ASSERT_EQ(OfType("CALINFO").size(), 1u);

    // Guiding: corrections with the run flag cleared, GUIDEPARMS on the first guiding tick.
    received.clear();
    ASSERT_TRUE(sim->StartGuiding());
    sim->Run(12.0);
    Drain();
    std::size_t guidingTicks = 0;
    for (const std::string& d : OfType("STATUS")) {
        guidingTicks += ParseStatus(d).fields.guiding ? 1 : 0;
    }
    EXPECT_GE(guidingTicks, 20u);
    // The first guiding tick, then every eleventh.
    EXPECT_EQ(OfType("GUIDEPARMS").size(), (guidingTicks + 10) / 11);
    const std::vector<std::string> corrections = OfType("GUIDE");
    ASSERT_FALSE(corrections.empty());
    for (const std::string& g : corrections) {
        // During guiding the calibration-run bit must be clear on every correction.
        EXPECT_EQ(std::stoi(Words(g)[9]) & 256, 0) << g;
    }
    const StatusParseResult status = ParseStatus(OfType("STATUS").back());
    ASSERT_EQ(status.code, StatusParseCode::kOk);
    EXPECT_TRUE(status.fields.guiding);
    EXPECT_EQ(status.fields.cameraWidth, 320);
    EXPECT_EQ(status.fields.engineVersion, (VersionTriple{6, 1, 0}));
}

}  // namespace
}  // namespace corvale
