#include "corvale/ui/window_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "corvale/setup/session_log_markers.h"
#include "corvale/setup/startup_setup.h"
#include "corvale/telemetry/remote_socket_path.h"
#include "corvale/telemetry/shared_position_block.h"
#include "corvale/ui/main_window.h"
#include "corvale/ui/simulated_window_session.h"
#include "platform/environment.h"
#include "platform/ini_profile_store.h"
#include "platform/user_folder.h"

namespace corvale {

namespace {

constexpr int kPacePeriodMs = 40;

// A termination signal closes the window as the user would (logs closed, socket removed): the
// handler only writes to a pipe that the event loop watches.
int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
}

void CloseOnTerminationSignals(MainWindow& window) {
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        while (read(gSignalPipe[0], &byte, 1) == 1) {
        }
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}
constexpr qint64 kLongestStepMs = 500;

void PrintUsage(std::ostream& out) {
    out << "usage: corvale [SETUPFILE]\n"
           "       corvale --headless ...   (a session without the window; --headless --help)\n"
           "The window runs on the simulated camera and mount.\n";
}

}  // namespace

std::string CommandLineSetupName(const std::vector<std::string>& arguments) {
    std::string name;
    for (const std::string& argument : arguments) {
        if (argument.rfind("--", 0) == 0) {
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
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const std::string& argument : arguments) {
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

    MainWindow window(recent, profile);
    SimulatedSessionConfig config;
    config.userFolder = userFolder;
    config.documentsFolder = std::filesystem::path(userFolder).parent_path().string();
    config.view = &window;
    config.prompt = &window.Prompts();
    config.calibrationBox = &window.CalibrationBox();
    config.centeringBox = &window.CenteringBox();
    config.commentPrompt = &window.CommentPrompt();
    // The position exchange with a second instance, and the remote channel.
    SharedPositionBlock sharedBlock;
    sharedBlock.Open();
    config.sharedBlock = &sharedBlock;
    config.loadSetup = [&](SetupModel& model, DebugLog& log) {
        LoadStartupSetup(commandLine, recent, model, log);
    };
    std::string error;
    std::unique_ptr<SimulatedWindowSession> session =
        SimulatedWindowSession::Create(config, &error);
    if (!session) {
        QMessageBox::critical(nullptr, QString::fromUtf8(MainWindow::kTitle),
                              QString::fromStdString("The session could not start: " + error));
        return 1;
    }
    window.Attach(*session);
    if (const auto socket = DefaultRemoteSocketPath(environment)) {
        window.OpenRemote(*socket);
    }

    // The simulated sky keeps pace with the wall clock.
    QTimer pacer;
    QElapsedTimer wall;
    wall.start();
    QObject::connect(&pacer, &QTimer::timeout, &window, [&] {
        const qint64 elapsed = std::min(wall.restart(), kLongestStepMs);
        session->Advance(static_cast<double>(elapsed) / 1000.0);
    });
    QObject::connect(&window, &MainWindow::sessionClosed, &pacer, &QTimer::stop);
    pacer.start(kPacePeriodMs);

    CloseOnTerminationSignals(window);
    window.resize(1280, 740);
    window.show();
    const int status = QApplication::exec();
    pacer.stop();
    WriteEndDebug(session->Log());
    session.reset();
    sharedBlock.Close();
    return status;
}

}  // namespace corvale
