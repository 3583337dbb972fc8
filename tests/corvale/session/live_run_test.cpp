// corvale --headless --setup FILE: live sessions in real time on the simulated camera and
// mount, and --print-setup. Kept short: a small, fast camera and a short calibration.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "corvale/headless/headless_runner.h"
#include "corvale/session/live_session.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/remote_client.h"
#include "platform/headless_prompt.h"
#include "platform/loop_scheduler.h"
#include "platform/system_clock.h"
#include "platform/working_directory.h"
#include "tests/platform/temp_folder.h"

namespace corvale::test {
namespace {

// A setup on the simulated camera (160 x 120, so calibration legs are a few seconds) and the
// simulated mount; OutputDir in the test's folder.
std::string WriteSetup(const TempFolder& folder) {
    SystemClock clock;
    DebugLog log(std::string(), clock);
    std::ostringstream ignored;
    HeadlessPrompt prompt(nullptr, ignored);
    VirtualWorkingDirectory directory(folder.Path());
    SetupModel model(log, prompt, directory, std::string());
    SetupData& data = model.Data();
    data.CameraName = "Simulated camera";
    data.CameraWidth = 160;
    data.CameraHeight = 120;
    data.FramesPerSecond = 10;
    data.ASCOMScopeName = "sim://";
    data.ConnectToASCOM = true;
    data.OutputDir = folder.Path();
    const std::string path = folder / "Live.qv";
    EXPECT_TRUE(model.SaveSetupAs(path));
    return path;
}

class LiveRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_ = std::filesystem::current_path();
        // The remote channel's socket in the test's own runtime folder.
        const char* old = getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        std::filesystem::create_directories(folder_ / "runtime");
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
        setup_ = WriteSetup(folder_);
    }
    void TearDown() override {
        std::filesystem::current_path(cwd_);
        if (oldRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--headless", "--setup", setup_, "--folder",
                                             folder_ / "run", "--shared-block", Block()});
        const int status = RunHeadless(arguments, out_, err_);
        std::filesystem::current_path(cwd_);
        return status;
    }
    std::string Socket() const { return folder_ / "runtime/corvale/remote.sock"; }
    // The machine's "/QVDATA" may belong to a Corvale the user runs.
    static std::string Block() { return "/CorvaleLiveRunTest" + std::to_string(::getpid()); }

    TempFolder folder_;
    std::filesystem::path cwd_;
    std::optional<std::string> oldRuntime_;
    std::string setup_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// Calibrates and guides in real time, writes the logs, and leaves nothing behind.
TEST_F(LiveRunTest, CalibratesAndGuidesOnTheSimulatedCameraAndMount) {
    ASSERT_EQ(Run({"--calibrate", "--guide", "15", "--log"}), kHeadlessOk)
        << out_.str() << err_.str();
    const std::string text = out_.str();
    EXPECT_NE(text.find("camera 160 x 120 (Simulated camera)"), std::string::npos) << text;
    EXPECT_NE(text.find("guided 15"), std::string::npos) << text;
    EXPECT_EQ(text.find("FAILED"), std::string::npos) << text;
    EXPECT_NE(text.find("log "), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists("/dev/shm" + Block()));
    const std::string debug = ReadFile(folder_ / "run/Corvale/QVDebug.log");
    EXPECT_NE(debug.find("Connected to ascom telescope"), std::string::npos);
    EXPECT_NE(debug.find("CALIBRATION COMPLETE"), std::string::npos) << debug;
    EXPECT_NE(debug.find("End Debug"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Socket()));
}

// A clean stop leaves neither the socket nor the shared block behind. (The block has a name of
// its own here: the machine's "/QVDATA" may belong to another Corvale.)
TEST_F(LiveRunTest, CloseRemovesTheSocketAndTheSharedBlock) {
    SystemClock clock;
    LoopScheduler scheduler;
    std::ostringstream messages;
    HeadlessPrompt prompt(nullptr, messages);
    LiveSessionConfig config;
    config.userFolder = folder_ / "direct/Corvale";
    config.documentsFolder = folder_ / "direct";
    config.processWorkingDirectory = false;
    config.setupFile = setup_;
    config.remoteSocketPath = folder_ / "direct.sock";
    const std::string block = "/corvale-test-" + std::to_string(getpid());
    config.sharedBlockName = block;
    std::string error;
    auto session = LiveSession::Create(config, LiveSessionHost{clock, scheduler, prompt}, &error);
    ASSERT_TRUE(session) << error;
    scheduler.RunUntil([] { return false; }, 1500);
    EXPECT_EQ(session->RemoteSocketPath(), folder_ / "direct.sock");
    EXPECT_TRUE(std::filesystem::exists(folder_ / "direct.sock"));
    EXPECT_TRUE(std::filesystem::exists("/dev/shm" + block));
    EXPECT_GT(session->DeviceStatus().framesDelivered, 0u) << messages.str();
    EXPECT_TRUE(session->DeviceStatus().mountConnected);
    session->Close();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "direct.sock"));
    EXPECT_FALSE(std::filesystem::exists("/dev/shm" + block));
}

// Without a guiding time the session runs until the remote close command.
TEST_F(LiveRunTest, RunsUntilTheRemoteCloseCommand) {
    auto run = std::async(std::launch::async, [this] { return Run({}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(Socket()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(Socket())) << err_.str();
    const RemoteClientResult reply = SendRemoteLine(Socket(), "QV_RemoteExit", 10000);
    EXPECT_EQ(reply.code, RemoteClientCode::kTaken) << reply.reply << reply.error;
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(run.get(), kHeadlessOk) << out_.str() << err_.str();
    EXPECT_FALSE(std::filesystem::exists(Socket()));
}

TEST_F(LiveRunTest, PrintsTheSetupWithItsDerivedValues) {
    ASSERT_EQ(Run({"--print-setup"}), kHeadlessOk) << err_.str();
    const std::string text = out_.str();
    for (const char* line : {"CameraWidth 160", "ASCOMScopeName sim://", "CalibratedFocalLength ",
                             "ArcSecPerPixel ", "FieldWidthArcMin "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    out_.str("");
    setup_ = folder_ / "missing.qv";
    EXPECT_NE(Run({"--print-setup"}), kHeadlessOk);
    EXPECT_NE(err_.str().find("missing.qv"), std::string::npos) << err_.str();
    EXPECT_TRUE(out_.str().empty());
}

}  // namespace
}  // namespace corvale::test
