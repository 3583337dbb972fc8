// The window's guider server for imaging suites: the Settings menu's check, the command line
// and the per-user setting, alerts from the window's boxes, and the viewers' guide log.
#include "corvale/ui/window_guider.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvale/headless/headless_guider.h"
#include "corvale/ui/main_window.h"
#include "corvale/ui/simulated_window_session.h"
#include "corvale/ui/window_app.h"
#include "platform/memory_profile_store.h"
#include "platform/observed_prompt.h"
#include "platform/recording_prompt.h"
#include "tests/corvale/guider/guider_test_client.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

using test::GuiderTestClient;

class WindowGuiderTest : public ::testing::Test {
protected:
    ~WindowGuiderTest() override {
        prompt.SetObserver(nullptr);
        guider.reset();
        if (window) {
            window->close();
        }
        session.reset();
        window.reset();
    }

    void Start(const WindowGuiderOptions& options = {}) {
        window = std::make_unique<MainWindow>(recent, profile);
        window->UsePrompt(prompt);
        SimulatedSessionConfig config;
        config.userFolder = folder / "Corvale";
        config.documentsFolder = folder.Path();
        config.processWorkingDirectory = false;
        config.view = window.get();
        config.prompt = &prompt;
        config.setupSettings = {"OutputDir=" + folder.Path()};
        std::string error;
        session = SimulatedWindowSession::Create(config, &error);
        // The error string holds the reason Create gave when it returned no session.
        ASSERT_NE(session, nullptr) << error;
        window->Attach(*session);
        guider =
            std::make_unique<WindowGuider>(*window, session->Simulation().Live(),
                                           SimulatedFrames(session->Simulation()), profile, boxes);
        // Every prompt, whether a question or not, goes to the guider, so a box shown by the
        // window can reach the server's clients as an Alert event. The lambda dereferences
        // `guider`, so the destructor clears this observer before resetting `guider`.
        prompt.SetObserver([this](PromptKind kind, std::string_view text, bool question) {
            guider->Guider().OnPrompt(kind, text, question);
        });
        guider->Start(options);
    }

    // Finds the menu action by its object name, kActionName. It is nullptr if the guider added no
    // such action to the window.
    QAction* Action() {
        return window->findChild<QAction*>(QString::fromUtf8(WindowGuider::kActionName));
    }

    // Runs the window's session until `done` holds for `client`, at most `seconds`.
    bool AdvanceUntil(GuiderTestClient& client, const std::function<bool()>& done, double seconds) {
        // Steps in 0.1 s slices. Each slice advances the simulated session, lets Qt deliver
        // pending events and makes the client read what has arrived. With `seconds` = 5 there are
        // at most 50 slices. `done` is checked once more at the end, so a condition met on the
        // last slice still counts.
        for (double t = 0; t < seconds && !done(); t += 0.1) {
            session->Advance(0.1);
            QCoreApplication::processEvents();
            client.Drain();
        }
        return done();
    }

    test::TempFolder folder;
    MemoryProfileStore profile;
    // Built on `profile`, so it is declared after it.
    RecentFileList recent{profile};
    // Records the text of each box the window shows. The tests count these texts or search them.
    RecordingPrompt boxes;
    // Wraps `boxes`, so a shown box is still recorded. It also reports each prompt to the observer
    // that Start sets.
    ObservedPrompt prompt{boxes};
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SimulatedWindowSession> session;
    std::unique_ptr<WindowGuider> guider;
};

// The menu's check opens and closes the port and stores the choice; a client gets the
// catch-up events and every box the window shows.
TEST_F(WindowGuiderTest, TheMenuCheckServesAndStoresTheSetting) {
    // The setting is written with serving off, so Start alone must not listen.
    const int port = test::FreeLoopbackPort();
    ASSERT_TRUE(WriteGuiderServerSettings(profile, {false, port, "127.0.0.1"}));
    Start();
    QAction* action = Action();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8(WindowGuider::kActionText));
    EXPECT_TRUE(action->isCheckable());
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(GuiderTestClient(port).Connected()) << "off unless asked for";

    // Triggering the checkable action toggles it. Turning it on starts the server and stores
    // enabled = true in the profile.
    action->trigger();
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(guider->Serving());
    EXPECT_EQ(guider->Port(), port);
    EXPECT_TRUE(ReadGuiderServerSettings(profile).enabled);
    GuiderTestClient client(port);
    ASSERT_TRUE(client.Connected());
    // A new client first gets a Version event, then catch-up events. AppState reports the
    // simulation's current state, which here is Looping.
    ASSERT_TRUE(AdvanceUntil(
        client, [&] { return !client.EventsNamed("AppState").empty(); }, 5));
    EXPECT_EQ(client.events.front()["Event"], "Version");
    EXPECT_EQ(client.EventsNamed("AppState")[0]["State"], "Looping");

    // The box this shows is expected both as an Alert whose Msg mentions QuickCal and in `boxes`.
    // Serving mirrors boxes; it does not replace them.
    session->Guiding().QuickCalibrate();  // answers with a box
    ASSERT_TRUE(AdvanceUntil(
        client, [&] { return !client.EventsNamed("Alert").empty(); }, 5));
    EXPECT_NE(client.EventsNamed("Alert")[0]["Msg"].get<std::string>().find("QuickCal"),
              std::string::npos);
    EXPECT_FALSE(boxes.Texts().empty()) << "the box is still shown";

    action->trigger();
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(guider->Serving());
    EXPECT_FALSE(ReadGuiderServerSettings(profile).enabled);
    // The first Drain takes what is still queued. The second is expected to return false because
    // the server has dropped its clients on stop.
    client.Drain();
    EXPECT_FALSE(client.Drain()) << "the server let its clients go";
    EXPECT_FALSE(GuiderTestClient(port).Connected());
}

// The command line or the per-user setting start the server with the window; a port that is
// taken is said and leaves the check off.
TEST_F(WindowGuiderTest, CommandLineAndSettingStartTheServer) {
    const int port = test::FreeLoopbackPort();
    WindowGuiderOptions options;
    std::string error;
    // The parser picks out the guider flags from among other arguments such as --simulate and the
    // setup name.
    ASSERT_TRUE(ParseWindowGuiderOptions({"--simulate", "--guider-server=" + std::to_string(port),
                                          "--guider-bind", "127.0.0.1", "My Setup.qv"},
                                         options, &error))
        << error;
    EXPECT_TRUE(options.serve);
    EXPECT_EQ(options.port, port);
    EXPECT_EQ(options.bind, "127.0.0.1");
    // The guider flags and the value of --guider-bind are skipped, and the remaining words are
    // joined with a space: "My", "Setup.qv" gives "My Setup.qv".
    EXPECT_EQ(CommandLineSetupName({"--guider-bind", "127.0.0.1", "My", "Setup.qv"}),
              "My Setup.qv");
    // A port of 0, a port that is not a number and --guider-bind with no value each make parsing
    // fail.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--guider-server=0"},
                                                {"--guider-server=x"},
                                                {"--guider-bind"}}) {
        WindowGuiderOptions ignored;
        EXPECT_FALSE(ParseWindowGuiderOptions(bad, ignored, &error)) << bad[0];
    }

    Start(options);
    EXPECT_TRUE(guider->Serving());
    EXPECT_TRUE(Action()->isChecked());
    EXPECT_FALSE(ReadGuiderServerSettings(profile).enabled) << "the command line stores nothing";
    GuiderTestClient client(port);
    EXPECT_TRUE(client.Connected());

    // A second window on the same port cannot listen: it says so and its check stays off.
    guider->Stop();
    // The observer goes before the guider it dereferences.
    prompt.SetObserver(nullptr);
    guider.reset();
    // With the stored setting now enabled, a guider started with empty options listens on the
    // stored port.
    ASSERT_TRUE(WriteGuiderServerSettings(profile, {true, port, "127.0.0.1"}));
    WindowGuider first(*window, session->Simulation().Live(), {}, profile, boxes);
    first.Start({});
    EXPECT_TRUE(first.Serving());
    // Counts the boxes before the second Start, so the test can expect exactly one new box naming
    // the failure.
    const std::size_t said = boxes.Texts().size();
    guider = std::make_unique<WindowGuider>(*window, session->Simulation().Live(),
                                            SimulatedFrames(session->Simulation()), profile, boxes);
    guider->Start({});
    EXPECT_FALSE(guider->Serving());
    EXPECT_FALSE(guider->Action()->isChecked());
    ASSERT_EQ(boxes.Texts().size(), said + 1);
    EXPECT_NE(boxes.Texts().back().find("cannot listen"), std::string::npos);
    guider.reset();
}

// The viewers' guide log is written whenever guide logging is on, with no server at all.
TEST_F(WindowGuiderTest, TheViewersGuideLogIsWrittenWithoutTheServer) {
    Start();
    ASSERT_FALSE(guider->Serving());
    SimulatedSession& simulation = session->Simulation();
    // Logging is started before calibrating and guiding, so the whole guiding run, from its start
    // to StopGuiding, falls inside the log.
    ASSERT_TRUE(simulation.StartLogging());
    ASSERT_TRUE(simulation.Calibrate());
    ASSERT_TRUE(simulation.StartGuiding());
    simulation.Run(30);
    simulation.StopGuiding();
    simulation.StopLogging();
    const std::string path = guider->Guider().LogPath();
    ASSERT_FALSE(path.empty());
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("Guiding Begins at"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Guiding Ends"), std::string::npos);
}

}  // namespace
}  // namespace corvale
