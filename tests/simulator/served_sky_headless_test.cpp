// corvale --headless --alpaca-sky: a session on a served sky, in real time, through the Alpaca
// telescope and camera. Kept to the few seconds a session needs to settle.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "corvale/headless/headless_runner.h"
#include "platform/system_clock.h"
#include "simulator/alpaca/alpaca_camera_device.h"
#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/sim_observatory.h"
#include "tests/platform/temp_folder.h"

namespace corvale::sim {
namespace {

// Serves a simulated observatory's telescope and camera over Alpaca on the real system clock, for
// RunHeadless to connect to like any other Alpaca sky.
class ServedSkyHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Run and TearDown put back the working directory saved here, in case a run changes it.
        cwd_ = std::filesystem::current_path();
        SimObservatoryOptions options;
        std::string error;
        // Small 160 x 120 frames keep each real-time run short. Each setting goes through the same
        // text parser as user input.
        for (const char* setting : {"width=160", "height=120", "seeing=0.5"}) {
            ASSERT_TRUE(SetSimObservatoryOption(options, setting, &error)) << error;
        }
        sky_ = std::make_unique<SimObservatory>(clock_, options);
        // The telescope is built on the observatory's own mount and lock, so pulses sent to it
        // show up in the served camera's frames.
        telescope_ = std::make_unique<AlpacaTelescopeDevice>(sky_->Mount(), sky_->SkyLock());
        camera_ = std::make_unique<AlpacaCameraDevice>(*sky_);
        server_ = std::make_unique<AlpacaServer>(
            std::vector<AlpacaDevice*>{telescope_.get(), camera_.get()});
        AlpacaServerOptions serverOptions;
        serverOptions.discoveryPort = -1;
        ASSERT_TRUE(server_->Start(serverOptions, &error)) << error;
    }
    void TearDown() override { std::filesystem::current_path(cwd_); }

    int Run(const std::string& address) {
        // Both streams are cleared, so each call's output is checked on its own.
        out_.str("");
        err_.str("");
        const int status = RunHeadless(
            {"--headless", "--alpaca-sky", address, "--folder", tmp_ / "run", "--sim", "scale=1"},
            out_, err_);
        std::filesystem::current_path(cwd_);
        return status;
    }

    std::filesystem::path cwd_;
    SystemClock clock_;
    std::unique_ptr<SimObservatory> sky_;
    std::unique_ptr<AlpacaTelescopeDevice> telescope_;
    std::unique_ptr<AlpacaCameraDevice> camera_;
    std::unique_ptr<AlpacaServer> server_;
    test::TempFolder tmp_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(ServedSkyHeadlessTest, AnalysesTheServedCamerasFramesWithTheServedMountConnected) {
    const int status = Run("127.0.0.1:" + std::to_string(server_->Port()));
    ASSERT_EQ(status, kHeadlessOk) << err_.str();
    const std::string text = out_.str();
    // The served camera's size, and frames at about 10 per second of the run.
    EXPECT_NE(text.find("camera 160 x 120"), std::string::npos) << text;
    std::smatch frames;
    // Pulls the frame count out of the "; N frames" summary, and at least 10 frames are required.
    ASSERT_TRUE(std::regex_search(text, frames, std::regex(R"(; (\d+) frames)"))) << text;
    EXPECT_GE(std::stoi(frames[1]), 10) << text;
    EXPECT_NE(text.find("corvale-simscope --truth-log"), std::string::npos) << text;
    // The fresh setup takes the served camera's pixels and meets the scale given with --sim.
    EXPECT_NE(text.find("image scale 1.000\"/px from pixel size 3.75 um (the camera's "
                        "PixelSizeX); focal length 773 mm"),
              std::string::npos)
        << text;
    // The mount is the served telescope.
    const std::string log = test::ReadFile(tmp_ / "run/Corvale/QVDebug.log");
    // The debug log must name the served telescope at the exact port in use.
    EXPECT_NE(log.find("telescope alpaca://127.0.0.1:" + std::to_string(server_->Port()) +
                       "/telescope/0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Connected to ascom telescope"), std::string::npos) << log;
}

TEST_F(ServedSkyHeadlessTest, BadOrSilentAddressesAreRefused) {
    const int port = server_->Port();
    // The server is stopped, so the last address names a port nothing answers on.
    server_->Stop();
    // The addresses are: no port, an empty port, a port above 65535, and a port with nothing
    // answering. Each must end the run with the usage status and one of the two messages.
    for (const std::string& address :
         {std::string("nohost"), std::string("127.0.0.1:"), std::string("127.0.0.1:99999"),
          "127.0.0.1:" + std::to_string(port)}) {
        EXPECT_EQ(Run(address), kHeadlessUsage) << address;
        const std::string why = err_.str();
        EXPECT_TRUE(why.find("expected HOST:PORT") != std::string::npos ||
                    why.find("cannot be used") != std::string::npos)
            << why;
    }
}

}  // namespace
}  // namespace corvale::sim
