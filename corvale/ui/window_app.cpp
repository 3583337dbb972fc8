/*
 * Runs the program with its window. It reads the arguments, creates the QApplication, profile and
 * recent-file list, and starts either a simulated session, driven by a timer, or a live session.
 * It then connects the setup sheet, flexure dialog, remote channel and guider server to that
 * session and runs the event loop. After the loop ends, it tears everything down in reverse order,
 * dropping observers and dialogs before the objects they point at and releasing the session last.
 * Termination signals are routed through a pipe to window.close, so they end the session the same
 * way as the close box.
 */
#include "corvale/ui/window_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "corvale/guiding/calibration_setup.h"
#include "corvale/headless/headless_guider.h"
#include "corvale/setup/session_log_markers.h"
#include "corvale/setup/startup_setup.h"
#include "corvale/telemetry/remote_socket_path.h"
#include "corvale/telemetry/shared_position_block.h"
#include "corvale/ui/dialogs/flexure_dialog.h"
#include "corvale/ui/dialogs/scope_mover_sheet_actions.h"
#include "corvale/ui/dialogs/setup_sheet.h"
#include "corvale/ui/live_window_session.h"
#include "corvale/ui/main_window.h"
#include "corvale/ui/qt_camera_selector.h"
#include "corvale/ui/simulated_window_session.h"
#include "corvale/ui/window_guider.h"
#include "platform/environment.h"
#include "platform/ini_profile_store.h"
#include "platform/observed_prompt.h"
#include "platform/user_folder.h"
#include "platform/working_directory.h"

namespace corvale {

namespace {

// 40 ms between pace calls, about 25 a second.
constexpr int kPacePeriodMs = 40;

// A termination signal closes the window as the user would (logs closed, socket removed): the
// handler only writes to a pipe that the event loop watches.
int gSignalPipe[2] = {-1, -1};

// The handler only calls write, which may be called from a signal handler. The pipe is
// non-blocking, so if it is full the byte is dropped instead of blocking.
void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
}

// What the flexure dialog asks of the window, on the session.
class SessionFlexureHooks final : public dialogs::FlexureWindowHooks {
public:
    // The hooks keep a reference to the session, which must outlive the flexure dialog that uses
    // them.
    explicit SessionFlexureHooks(WindowSession& session) : session_(session) {}
    void StopGuiding() override {
        // StopGuiding is called only while guiding is on, so the dialog can ask for it at any
        // time.
        if (session_.Guiding().State().Guiding) {
            session_.Guiding().StopGuiding();
        }
    }
    bool StartFlexureLog() override { return session_.Telemetry().StartFlexureLog(); }
    void StopFlexureLog() override { session_.Telemetry().StopFlexureLog(); }
    // Milliseconds to seconds: a counter of 12500 gives 12.5.
    double NowSeconds() override { return session_.SessionClock().MillisecondCounter() / 1000.0; }

private:
    WindowSession& session_;
};

void CloseOnTerminationSignals(MainWindow& window) {
    // Both ends are non-blocking so the drain loop below stops when the pipe is empty. If the pipe
    // cannot be made, no handler is installed and the signals keep their default action.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    // Parented to the window, so the notifier is deleted with it.
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        // Reading every pending byte turns several signals into one close and keeps the notifier
        // from firing again on old bytes.
        while (read(gSignalPipe[0], &byte, 1) == 1) {
        }
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}
// Caps one simulation step: after a 3 s stall the simulated sky moves on only 0.5 s.
constexpr qint64 kLongestStepMs = 500;

void PrintUsage(std::ostream& out) {
    out << "usage: corvale [--simulate] [SETUPFILE]\n"
           "       corvale --headless ...   (a session without the window; --headless --help)\n"
           "The window runs live on the camera and mount of the setup; on a machine without a\n"
           "setup file, on the simulated camera and the simulated mount (sim://).\n"
           "  --simulate   the simulated sky in simulated time, paced by the wall clock\n"
           "  --guider-server[=PORT]  serve the guider protocol of imaging suites (default:\n"
           "               as the Settings menu's \"Guider server for imaging suites\" says)\n"
           "  --guider-bind ADDRESS   listen there instead of 127.0.0.1: no authentication,\n"
           "               anyone who reaches it can move the mount\n";
}

// The window's session and what keeps it going.
struct WindowRun {
    std::unique_ptr<WindowSession> session;
    std::function<void()> pace;  // called every kPacePeriodMs; none: the session runs itself
    // Points into the session that run.session owns, and is null when the session failed to start.
    LiveSession* live = nullptr;
    LiveGuiderHost::FrameSource frames;  // none: the live session's own copies
};

using SetupLoader = std::function<void(SetupModel&, DebugLog&)>;

// Returns an empty WindowRun when the session cannot be created, with Create's message in error.
WindowRun StartSimulated(MainWindow& window, Prompt& prompt, const std::string& userFolder,
                         const SetupLoader& loadSetup, std::string* error) {
    SimulatedSessionConfig config;
    config.userFolder = userFolder;
    // The documents folder is the user folder's parent: "a/b" gives "a".
    config.documentsFolder = std::filesystem::path(userFolder).parent_path().string();
    config.view = &window;
    config.prompt = &prompt;
    config.calibrationBox = &window.CalibrationBox();
    config.centeringBox = &window.CenteringBox();
    config.commentPrompt = &window.CommentPrompt();
    config.sharedBlockName = std::string(SharedPositionBlock::kDefaultName);
    config.loadSetup = loadSetup;
    std::unique_ptr<SimulatedWindowSession> session = SimulatedWindowSession::Create(config, error);
    if (!session) {
        return {};
    }
    // The simulated sky keeps pace with the wall clock.
    auto wall = std::make_shared<QElapsedTimer>();
    // Started here, so the first pace call measures the time since the session was created.
    wall->start();
    WindowRun run;
    // The lambda holds a raw pointer to the session. RunWindowApp stops the pacer before it
    // releases the session.
    run.pace = [simulated = session.get(), wall] {
        // restart returns the time since the last call and starts a new interval, so a 40 ms tick
        // gives Advance(0.04).
        const qint64 elapsed = std::min(wall->restart(), kLongestStepMs);
        simulated->Advance(static_cast<double>(elapsed) / 1000.0);
    };
    run.live = &session->Simulation().Live();
    run.frames = SimulatedFrames(session->Simulation());
    run.session = std::move(session);
    return run;
}

WindowRun StartLive(MainWindow& window, Prompt& prompt, QtCameraSelector& selector,
                    LiveSessionConfig config, std::string* error) {
    selector.SetParent(&window);
    LiveWindowHost host{prompt};
    host.view = &window;
    host.calibrationBox = &window.CalibrationBox();
    host.centeringBox = &window.CenteringBox();
    host.commentPrompt = &window.CommentPrompt();
    host.cameraSelector = &selector;
    WindowRun run;
    std::unique_ptr<LiveWindowSession> session = LiveWindowSession::Create(config, host, error);
    // run.live is set only on success, and the caller checks run.session before using either.
    if (session) {
        run.live = &session->Live();
    }
    run.session = std::move(session);
    return run;
}

}  // namespace

// Compares with a default-built SetupData, so only fields still at their defaults are replaced. A
// camera that was already chosen stays even if the mount was never set.
void UseSimulatorWhenNothingIsSet(SetupData& data) {
    const SetupData defaults;
    if (data.CameraName == defaults.CameraName) {
        data.CameraName = kSimulatedCameraName;
    }
    if (data.ASCOMScopeName == defaults.ASCOMScopeName) {
        data.ASCOMScopeName = kSimulatedMountAddress;
        // The simulated mount address also turns on the mount connection, so the simulated mount
        // is connected at start.
        data.ConnectToASCOM = true;
    }
}

LiveSessionConfig LiveWindowConfig(const std::string& userFolder, const std::string& commandLine,
                                   RecentFileList& recent) {
    LiveSessionConfig config;
    config.userFolder = userFolder;
    config.documentsFolder = std::filesystem::path(userFolder).parent_path().string();
    // The loader keeps recent by reference. In RunWindowApp the list lives until the function
    // returns, which is after the session is released.
    config.loadSetup = [commandLine, &recent](SetupModel& model, DebugLog& log) {
        // The simulator is used only when no startup setup could be loaded.
        if (!LoadStartupSetup(commandLine, recent, model, log)) {
            UseSimulatorWhenNothingIsSet(model.Data());
        }
    };
    // The window opens the remote channel itself, on its own commands.
    config.remoteSocketPath = std::nullopt;
    return config;
}

// Example: {"--simulate", "my", "setup.ini"} gives "my setup.ini", and {"--guider-bind", "host",
// "a"} gives "a" because the address is skipped.
std::string CommandLineSetupName(const std::vector<std::string>& arguments) {
    std::string name;
    bool skipValue = false;  // the address after --guider-bind
    for (const std::string& argument : arguments) {
        if (skipValue) {
            skipValue = false;
            continue;
        }
        // Any argument starting with "--" is dropped. Only a bare --guider-bind also drops the
        // next one; "--guider-bind=host" is a single argument.
        if (argument.rfind("--", 0) == 0) {
            skipValue = argument == "--guider-bind";
            continue;
        }
        if (!name.empty()) {
            name += ' ';
        }
        name += argument;
    }
    return name;
}

int RunWindowApp(int argc, char** argv) {
    // argv[0], the program name, is not an argument.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const std::string& argument : arguments) {
        // Help is printed before QApplication exists, so it works without a display.
        if (argument == "--help" || argument == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvale"));
    QApplication::setApplicationName(QStringLiteral("Corvale"));

    const Environment environment = ProcessEnvironment();
    const std::string userFolder = UserFolderPath(environment);
    IniProfileStore profile(IniProfileStore::DefaultPath(environment));
    RecentFileList recent(profile);
    const std::string commandLine = CommandLineSetupName(arguments);

    const bool simulate =
        std::find(arguments.begin(), arguments.end(), "--simulate") != arguments.end();
    WindowGuiderOptions guiderOptions;
    std::string error;
    // Bad guider options end the program with status 2 before any window is built.
    if (!ParseWindowGuiderOptions(arguments, guiderOptions, &error)) {
        std::cerr << "corvale: " << error << "\n";
        return 2;
    }

    MainWindow window(recent, profile);
    // Every box the window or its session shows also reaches imaging suites as an alert.
    ObservedPrompt prompt(window.Prompts());
    window.UsePrompt(prompt);
    QtCameraSelector selector;
    // The simulated loader ignores whether LoadStartupSetup succeeded. Only the live loader falls
    // back to the simulator names.
    WindowRun run = simulate ? StartSimulated(
                                   window, prompt, userFolder,
                                   [&](SetupModel& model, DebugLog& log) {
                                       LoadStartupSetup(commandLine, recent, model, log);
                                   },
                                   &error)
                             : StartLive(window, prompt, selector,
                                         LiveWindowConfig(userFolder, commandLine, recent), &error);
    // On failure a critical box with no parent is shown and the program exits with status 1.
    if (!run.session) {
        QMessageBox::critical(nullptr, QString::fromUtf8(MainWindow::kTitle),
                              QString::fromStdString("The session could not start: " + error));
        return 1;
    }
    window.Attach(*run.session);

    // The setup sheet behind "Setup", and the flexure dialog fed by the session tick.
    ProcessWorkingDirectory workingDirectory;
    WindowSession& ws = *run.session;
    dialogs::ScopeMoverSheetActions sheetActions(
        *ws.Mover(), ws.Setup(), ChooserSources{},
        [&ws](bool) {
            // The callback ignores its bool argument and sets the calibration for the mount's pier
            // side.
            SetForPierside(ws.Setup(), ws.Mount().GuideState().calibration, ws.Mount(), &ws.Log());
        },
        [&ws] {
            // The lease may hold no engine; then the count stays 0.
            EngineLease engine(ws.Engine());
            int32_t count = 0;
            if (engine) {
                engine->GetHotPixelCount(&count);
            }
            return static_cast<int>(count);
        },
        &window);
    window.SetSetupDialog(dialogs::SetupSheetRunner(
        sheetActions, window.Prompts(), ws.Log(), workingDirectory, &window,
        {[&window] { window.RequestFindHotPixels(); },
         [&ws] { ws.Guiding().State().Periodic.Reset(); }}));
    // The hooks and the dialog are locals. The telemetry source and the window's pointer to the
    // dialog are cleared after the loop, before they go out of scope.
    SessionFlexureHooks flexureHooks(ws);
    dialogs::FlexureDialog flexure(ws.SharedBlock(), ws.Mount().GuideState().calibration,
                                   ws.Setup(), flexureHooks, window.Prompts(), &window);
    ws.Telemetry().SetFlexureSource(&flexure);
    window.SetFlexureDialog(&flexure);
    // The remote channel is opened only when the environment gives a default socket path.
    if (const auto socket = DefaultRemoteSocketPath(environment)) {
        window.OpenRemote(*socket);
    }
    // The guider is on the heap so it can be destroyed explicitly, after the prompt observer that
    // uses it is removed and before the session it reads from.
    auto guider =
        std::make_unique<WindowGuider>(window, *run.live, run.frames, profile, window.Prompts());
    // The observer captures the unique_ptr by reference, so it must be removed before
    // guider.reset.
    prompt.SetObserver([&guider](PromptKind kind, std::string_view text, bool question) {
        guider->Guider().OnPrompt(kind, text, question);
    });
    // Closing the session stops the guider server while the objects it uses still exist.
    QObject::connect(&window, &MainWindow::sessionClosed, guider.get(), &WindowGuider::Stop);
    guider->Start(guiderOptions);

    QTimer pacer;
    // A live run has no pace function, so the timer is never started.
    if (run.pace) {
        QObject::connect(&pacer, &QTimer::timeout, &window, run.pace);
        QObject::connect(&window, &MainWindow::sessionClosed, &pacer, &QTimer::stop);
        pacer.start(kPacePeriodMs);
    }

    // Installed only after everything is wired; a signal that arrives before this point still uses
    // the default action.
    CloseOnTerminationSignals(window);
    window.resize(1280, 740);
    window.show();
    const int status = QApplication::exec();
    // The pacer is stopped first so no Advance runs during teardown.
    pacer.stop();
    // A window closed by other means than its close box still ends the session cleanly.
    window.close();
    // Cleared before guider.reset, so a prompt shown during teardown cannot reach a destroyed
    // guider.
    prompt.SetObserver(nullptr);
    guider.reset();
    // The window goes back to its own prompts before the wrapper is destroyed at the end of the
    // function.
    window.UsePrompt(window.Prompts());
    ws.Telemetry().SetFlexureSource(nullptr);
    window.SetFlexureDialog(nullptr);
    window.SetSetupDialog(nullptr);
    // The session is released last, after every object that refers to it has let go.
    run.session.reset();
    return status;
}

}  // namespace corvale
