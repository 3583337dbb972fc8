// corvale --headless --setup FILE: live sessions in real time on the simulated camera and
// mount, and --print-setup. Kept short: a small, fast camera and a short calibration.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "corvale/guider/guider_server_settings.h"
#include "corvale/headless/headless_runner.h"
#include "corvale/headless/rms_accumulator.h"
#include "corvale/session/live_session.h"
#include "corvale/session/session_guider.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/remote_client.h"
#include "platform/environment.h"
#include "platform/headless_prompt.h"
#include "platform/ini_profile_store.h"
#include "platform/loop_scheduler.h"
#include "platform/system_clock.h"
#include "platform/working_directory.h"
#include "tests/corvale/guider/guider_test_client.h"
#include "tests/platform/temp_folder.h"

namespace corvale::test {
namespace {

// A setup on the simulated camera (160 x 120, so calibration legs are a few seconds) and the
// simulated mount; OutputDir in the test's folder.
std::string WriteSetup(const TempFolder& folder) {
    // The clock, log, prompt and working directory exist only so a SetupModel can be built and
    // saved; prompt output goes to a stream nothing reads, and relative paths resolve in the
    // test's folder.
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
    // This is EXPECT_TRUE rather than ASSERT_TRUE because gtest's fatal assertions need a void
    // function; a failed save is still recorded against the test that called SetUp.
    EXPECT_TRUE(model.SaveSetupAs(path));
    return path;
}

// Each test gets its own temporary folder, remote-socket folder and per-user config folder. SetUp
// redirects the two XDG variables before the setup is written, and TearDown restores them and the
// working directory afterwards.
class LiveRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The headless runner may move the working directory, so it is saved here and put back by
        // Run after every call and by TearDown.
        cwd_ = std::filesystem::current_path();
        // The remote channel's socket in the test's own runtime folder.
        const char* old = getenv("XDG_RUNTIME_DIR");
        // This records whether the variable existed at all, so TearDown can unset it instead of
        // leaving it set to a value it never had.
        oldRuntime_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        std::filesystem::create_directories(folder_ / "runtime");
        // The runtime folder is made owner-only before any run creates its socket under it
        // (runtime/corvale/remote.sock, see Socket).
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
        // The user's own per-user settings (a guider server switched on) stay out of the runs.
        const char* config = getenv("XDG_CONFIG_HOME");
        oldConfig_ = config != nullptr ? std::optional<std::string>(config) : std::nullopt;
        // This points at a folder that starts out absent, so no settings from outside the test are
        // read; the protocol test writes its own per-user setting here.
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        // The setup is written only after the environment is redirected, so building the model
        // sees the test's folders.
        setup_ = WriteSetup(folder_);
    }
    // The working directory is restored first, then each variable is set back to its old value or
    // unset if it had none.
    void TearDown() override {
        std::filesystem::current_path(cwd_);
        if (oldRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        if (oldConfig_) {
            setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    // The fixed options are put in front, so each test passes only its action options; the vector
    // is taken by value, so the caller's copy is untouched. Output goes under folder_/run, where
    // the first test reads run/Corvale/QVDebug.log.
    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--headless", "--setup", setup_, "--folder",
                                             folder_ / "run", "--shared-block", Block()});
        const int status = RunHeadless(arguments, out_, err_);
        // Every run returns to the same directory, so later relative paths and the next Run start
        // from the same place.
        std::filesystem::current_path(cwd_);
        return status;
    }
    // This is where a headless run's remote channel listens under the redirected XDG_RUNTIME_DIR.
    // Tests poll for it to learn a run is up, and check it is gone afterwards.
    std::string Socket() const { return folder_ / "runtime/corvale/remote.sock"; }
    // The machine's "/QVDATA" may belong to a Corvale the user runs.
    static std::string Block() { return "/CorvaleLiveRunTest" + std::to_string(::getpid()); }

    // Its destructor removes every file the runs leave, including the per-user setting written in
    // the protocol test.
    TempFolder folder_;
    std::filesystem::path cwd_;
    std::optional<std::string> oldRuntime_;
    std::optional<std::string> oldConfig_;
    std::string setup_;
    // out_ and err_ collect output across every Run in one test, so tests that run twice clear
    // them between runs.
    std::ostringstream out_;
    std::ostringstream err_;
};

// Calibrates and guides in real time, writes the logs, and leaves nothing behind.
TEST_F(LiveRunTest, CalibratesAndGuidesOnTheSimulatedCameraAndMount) {
    // The run calibrates, guides for 15, writes logs and exits on its own; the report must name
    // the camera and the guiding time and must not contain "FAILED".
    ASSERT_EQ(Run({"--calibrate", "--guide", "15", "--log"}), kHeadlessOk)
        << out_.str() << err_.str();
    const std::string text = out_.str();
    EXPECT_NE(text.find("camera 160 x 120 (Simulated camera)"), std::string::npos) << text;
    EXPECT_NE(text.find("guided 15"), std::string::npos) << text;
    EXPECT_EQ(text.find("FAILED"), std::string::npos) << text;
    EXPECT_NE(text.find("log "), std::string::npos) << text;
    // On Linux a POSIX shared-memory object named "/X" appears as /dev/shm/X, so prefixing
    // Block()'s leading slash with "/dev/shm" gives that path.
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
    // The session is built directly here rather than through RunHeadless, with its socket and
    // shared block at paths the test chooses.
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
    // A predicate that never holds makes RunUntil run the loop for the full 1500 ms, so frames and
    // the mount connection have time to arrive.
    scheduler.RunUntil([] { return false; }, 1500);
    EXPECT_EQ(session->RemoteSocketPath(), folder_ / "direct.sock");
    EXPECT_TRUE(std::filesystem::exists(folder_ / "direct.sock"));
    EXPECT_TRUE(std::filesystem::exists("/dev/shm" + block));
    EXPECT_GT(session->DeviceStatus().framesDelivered, 0u) << messages.str();
    EXPECT_TRUE(session->DeviceStatus().mountConnected);
    // Both the socket and the block exist just before this call and must be gone just after it.
    session->Close();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "direct.sock"));
    EXPECT_FALSE(std::filesystem::exists("/dev/shm" + block));
}

// Without a guiding time the session runs until the remote close command.
TEST_F(LiveRunTest, RunsUntilTheRemoteCloseCommand) {
    // With no action options the run ends only on the remote exit command, so it runs on another
    // thread while this one polls every 50 ms, for up to 60 s, for the socket.
    auto run = std::async(std::launch::async, [this] { return Run({}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(Socket()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(Socket())) << err_.str();
    // kTaken means the session accepted the line; the run must then return kHeadlessOk within 60 s
    // and remove its socket.
    const RemoteClientResult reply = SendRemoteLine(Socket(), "QV_RemoteExit", 10000);
    EXPECT_EQ(reply.code, RemoteClientCode::kTaken) << reply.reply << reply.error;
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(run.get(), kHeadlessOk) << out_.str() << err_.str();
    EXPECT_FALSE(std::filesystem::exists(Socket()));
}

// The labels of derived values end in a space, so only their presence is checked, not the numbers
// the setup yields.
TEST_F(LiveRunTest, PrintsTheSetupWithItsDerivedValues) {
    ASSERT_EQ(Run({"--print-setup"}), kHeadlessOk) << err_.str();
    const std::string text = out_.str();
    for (const char* line : {"CameraWidth 160", "ASCOMScopeName sim://", "CalibratedFocalLength ",
                             "ArcSecPerPixel ", "FieldWidthArcMin "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Clearing out_ makes the emptiness check below apply to the second run alone.
    out_.str("");
    // Changing setup_ before Run makes the prepended --setup name a file that does not exist; the
    // run must fail, name the file on err_ and print nothing.
    setup_ = folder_ / "missing.qv";
    EXPECT_NE(Run({"--print-setup"}), kHeadlessOk);
    EXPECT_NE(err_.str().find("missing.qv"), std::string::npos) << err_.str();
    EXPECT_TRUE(out_.str().empty());
}

// The session's own measure of the guide error while guiding, arc-seconds.
class MeasuredView final : public SessionView {
public:
    // A tick counts only while guiding, when it carries a guide error, its frame is present and
    // the star has non-negative coordinates.
    void ShowTick(const TickReadout& readout) override {
        if (guiding_ && readout.guideError && !readout.frameMissing && readout.x >= 0 &&
            readout.y >= 0) {
            measured.Add(readout.guideError->ew, readout.guideError->ns);
        }
    }
    void ShowGuiding(bool on) override { guiding_ = on; }
    // This is public so the test can reset it once settling is done and read it at the end.
    RmsAccumulator measured;

private:
    bool guiding_ = false;
};

// An imaging suite's script over loopback on a live session in real time (the simulated
// camera through the capture pipeline, the sim:// mount): stop and loop really stop and
// start the frames, find_star searches its region, guide calibrates and settles, and the
// RMS the client computes from GuideStep agrees with the session's own.
TEST_F(LiveRunTest, AnImagingSuiteDrivesTheLiveSession) {
    // One bound shared by every wait in the test; each wait returns as soon as its condition
    // holds.
    constexpr std::uint32_t kPatienceMs = 240'000;  // a loaded machine; waits end when they can
    SystemClock clock;
    LoopScheduler scheduler;
    std::ostringstream messages;
    HeadlessPrompt prompt(nullptr, messages);
    MeasuredView view;
    LiveSessionConfig config;
    config.userFolder = folder_ / "suite/Corvale";
    config.documentsFolder = folder_ / "suite";
    config.processWorkingDirectory = false;
    config.setupFile = setup_;
    config.remoteSocketPath = std::nullopt;
    config.sharedBlockName = std::nullopt;
    LiveSessionHost host{clock, scheduler, prompt};
    // The view collects the session's own guide error, and the messages stream is what failures
    // print.
    host.view = &view;
    host.messages = &messages;
    std::string error;
    auto session = LiveSession::Create(config, host, &error);
    ASSERT_TRUE(session) << error;
    SessionGuider guider(*session);
    // Forwarding prompts to the guider is how the box shown near the end reaches the client as an
    // Alert event.
    prompt.SetObserver([&guider](PromptKind kind, std::string_view text, bool question) {
        guider.OnPrompt(kind, text, question);
    });
    // Port 0 asks the system for a free loopback port, which Port() then reports.
    ASSERT_TRUE(guider.Serve("127.0.0.1", 0, &error)) << error;
    GuiderTestClient client(guider.Port());
    ASSERT_TRUE(client.Connected());
    int id = 0;
    // Everything runs on this thread: each pass of the scheduler loop also drains the client, so
    // responses and events are read while the session advances.
    const auto waitFor = [&](const std::function<bool()>& done) {
        return scheduler.RunUntil(
            [&] {
                client.Drain();
                return done();
            },
            kPatienceMs);
    };
    // Each call gets the next id and waits for a response with that id. If none arrives in time,
    // the EXPECT fails and an empty json is returned, so the caller's checks fail instead of
    // crashing.
    const auto call = [&](const std::string& method, json params = nullptr) {
        json request = {{"method", method}, {"id", ++id}};
        if (!params.is_null()) {
            request["params"] = params;
        }
        client.Send(request);
        EXPECT_TRUE(waitFor([&] { return client.Response(request["id"]) != nullptr; })) << method;
        const json* response = client.Response(request["id"]);
        return response != nullptr ? *response : json();
    };
    const auto frames = [&] { return session->DeviceStatus().framesDelivered; };

    // Frames flow from the start, as without a client.
    ASSERT_TRUE(waitFor([&] { return !client.EventsNamed("AppState").empty(); }));
    // The first AppState event must already report Looping, since frames flow before any command.
    EXPECT_EQ(client.EventsNamed("AppState")[0]["State"], "Looping");
    ASSERT_TRUE(waitFor([&] { return frames() > 5; }));

    EXPECT_EQ(call("stop_capture")["result"], 0);
    EXPECT_EQ(call("get_app_state")["result"], "Stopped");
    // The frame count taken at the stop becomes the baseline for both the silent period and the
    // restart.
    const std::uint64_t stoppedAt = frames();
    // Longer than the session waits for a silent camera before it calls it lost.
    scheduler.RunUntil([] { return false; }, 5000);
    // Frames that stopped on command must not count as a lost camera: no reconnects happen, and no
    // "stopped delivering" message appears.
    EXPECT_EQ(frames(), stoppedAt);
    EXPECT_FALSE(session->DeviceStatus().cameraLost);
    EXPECT_EQ(session->DeviceStatus().cameraReconnects, 0);
    EXPECT_EQ(messages.str().find("stopped delivering"), std::string::npos) << messages.str();

    EXPECT_EQ(call("loop")["result"], 0);
    // Loop must resume delivery, more than 5 frames past the stop, and the star must be found
    // again before the search checks use its position.
    ASSERT_TRUE(waitFor([&] { return frames() > stoppedAt + 5 && guider.Host().Star().found; }));
    EXPECT_EQ(call("get_app_state")["result"], "Looping");

    const GuiderStar star = guider.Host().Star();
    // A 20 x 20 box at the image corner is expected to hold no star.
    const json outside = call("find_star", {{"roi", {0, 0, 20, 20}}});
    EXPECT_EQ(outside["error"]["message"], "could not find star") << outside.dump();
    // A 30 x 30 box is centred on the known star; a star at (80.4, 60.2) gives the box (65, 45,
    // 30, 30). The answer must fall within 3 pixels of the star.
    const json found =
        call("find_star",
             {{"roi", {static_cast<int>(star.x) - 15, static_cast<int>(star.y) - 15, 30, 30}}});
    ASSERT_TRUE(found["result"].is_array()) << found.dump();
    EXPECT_NEAR(found["result"][0].get<double>(), star.x, 3);
    EXPECT_NEAR(found["result"][1].get<double>(), star.y, 3);

    // Arc-seconds per pixel, used below to turn GuideStep's raw pixel distances into arc-seconds.
    const double scale = call("get_pixel_scale")["result"].get<double>();
    const std::size_t calibrations = client.EventsNamed("CalibrationComplete").size();
    // Settle within 2 pixels for 3 s, giving up after 200 s; recalibrate forces exactly one new
    // CalibrationComplete event.
    EXPECT_EQ(call("guide", {{"settle", {{"pixels", 2}, {"time", 3}, {"timeout", 200}}},
                             {"recalibrate", true}})["result"],
              0);
    ASSERT_TRUE(waitFor([&] { return !client.EventsNamed("SettleDone").empty(); }))
        << messages.str();
    EXPECT_FALSE(client.EventsNamed("SettleDone")[0].contains("Error"))
        << client.EventsNamed("SettleDone")[0].dump();
    EXPECT_EQ(client.EventsNamed("CalibrationComplete").size(), calibrations + 1);
    // Both the view's samples and the client's events are cleared after settling, so both RMS
    // values cover the same guiding period.
    view.measured = RmsAccumulator();
    client.events.clear();
    ASSERT_TRUE(waitFor([&] { return client.EventsNamed("GuideStep").size() >= 30; }));

    EXPECT_EQ(call("stop_capture")["result"], 0);
    // stop_capture also ends guiding, not only the frames.
    EXPECT_FALSE(session->State().Guiding);
    EXPECT_EQ(call("get_app_state")["result"], "Stopped");
    double sum = 0;
    const std::vector<json> steps = client.EventsNamed("GuideStep");
    // Squared RA and Dec distances in arc-seconds are summed over all steps, then the root of the
    // mean is taken. For example, steps (0.5, 0) and (0, 0.5) at scale 2 sum to 2, giving an RMS
    // of 1.
    for (const json& step : steps) {
        sum += std::pow(step["RADistanceRaw"].get<double>() * scale, 2) +
               std::pow(step["DECDistanceRaw"].get<double>() * scale, 2);
    }
    const double clientRms = std::sqrt(sum / static_cast<double>(steps.size()));
    const AxisRms own = view.measured.AboutZero();
    std::cout << "Live run: RMS from " << steps.size() << " GuideStep events " << clientRms
              << "\", the session's own from " << own.samples << " ticks " << own.total << "\"\n";
    ASSERT_GT(own.samples, 10);
    // Few samples in a short run: the two agree within what their sampling allows.
    EXPECT_NEAR(clientRms, own.total, 0.35 * own.total + 0.05);

    // A box the session shows reaches the client.
    session->Guiding().QuickCalibrate();
    ASSERT_TRUE(waitFor([&] { return !client.EventsNamed("Alert").empty(); }));
    EXPECT_EQ(client.EventsNamed("Alert")[0]["Type"], "info");
    // The observer is cleared first, so no prompt is forwarded to a guider that has stopped
    // serving.
    prompt.SetObserver(nullptr);
    guider.StopServing();
    session->Close();
}

// The live runner serves the protocol when the option or the per-user setting asks for it,
// until it is told to stop.
TEST_F(LiveRunTest, TheLiveRunnerServesTheProtocolUntilStopped) {
    // The first pass enables the server through --guider-server and the second through the
    // per-user setting, written under the redirected XDG_CONFIG_HOME.
    for (const bool bySetting : {false, true}) {
        SCOPED_TRACE(bySetting ? "per-user setting" : "command line");
        const int port = FreeLoopbackPort();
        ASSERT_GT(port, 0);
        std::vector<std::string> arguments;
        if (bySetting) {
            IniProfileStore store(IniProfileStore::DefaultPath(ProcessEnvironment()));
            ASSERT_TRUE(WriteGuiderServerSettings(store, {true, port, "127.0.0.1"}));
        } else {
            arguments.push_back("--guider-server=" + std::to_string(port));
        }
        err_.str("");
        // arguments is captured by copy, so the thread never reads the loop's vector after it goes
        // away.
        auto run = std::async(std::launch::async, [this, arguments] { return Run(arguments); });
        std::unique_ptr<GuiderTestClient> client;
        // One 120 s deadline covers connecting and every wait in the pass. waitFor dereferences
        // client, so it is used only after a connection succeeds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        const auto waitFor = [&](const std::function<bool()>& done) {
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                client->Drain();
            }
            return done();
        };
        // The runner starts listening some time after launch, so a new connection is tried every
        // 100 ms.
        while (std::chrono::steady_clock::now() < deadline) {
            client = std::make_unique<GuiderTestClient>(port);
            if (client->Connected()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(client->Connected());
        ASSERT_TRUE(waitFor([&] { return !client->EventsNamed("AppState").empty(); }));
        // Exactly one Version event is expected on connecting, alongside the AppState event.
        EXPECT_EQ(client->EventsNamed("Version").size(), 1u);
        client->Send({{"method", "get_app_state"}, {"id", 1}});
        ASSERT_TRUE(waitFor([&] { return client->Response(1) != nullptr; }));
        EXPECT_EQ((*client->Response(1))["result"], "Looping");

        const RemoteClientResult reply = SendRemoteLine(Socket(), "QV_RemoteExit", 10000);
        EXPECT_EQ(reply.code, RemoteClientCode::kTaken) << reply.reply << reply.error;
        ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(run.get(), kHeadlessOk) << out_.str() << err_.str();
        // The runner announces the address it serves on err_, and once it has exited a fresh
        // connection to that port must fail.
        EXPECT_NE(err_.str().find("guider server on 127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << err_.str();
        EXPECT_FALSE(GuiderTestClient(port).Connected());
    }
}

}  // namespace
}  // namespace corvale::test
