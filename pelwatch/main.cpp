// pelwatch: the status monitor. Without --headless it shows the window "Wendimar"; with it, it
// listens without a display and runs the alarm command.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pelwatch/alarm_sound.h"
#include "pelwatch/command_alarm.h"
#include "pelwatch/monitor_session.h"
#include "pelwatch/monitor_settings.h"
#include "pelwatch/monitor_window.h"
#include "pelwatch/pelwatch_options.h"
#include "pelwatch/quit_on_signal.h"

namespace {

using corvale::pelwatch::CommandAlarm;
using corvale::pelwatch::MonitorSession;
using corvale::pelwatch::PelwatchOptions;

constexpr int kCannotListen = 255;  // the exit status -1 of a monitor that cannot listen

// Runs without a window: a QCoreApplication and a timer tick the session at the window's rate.
// Alarms are reported on stderr and, when the command is set, by starting it.
int RunHeadless(int argc, char** argv, const PelwatchOptions& options, MonitorSession& session) {
    QCoreApplication application(argc, argv);
    corvale::pelwatch::QuitOnTerminationSignals();
    const CommandAlarm command(options.alarmCommand);
    QTimer timer;
    // The lambda holds session and command by reference; both outlive exec, which is where the
    // timer fires.
    QObject::connect(&timer, &QTimer::timeout, [&session, &command] {
        // A tick without an alarm does nothing further.
        if (!session.Tick().alarm) {
            return;
        }
        std::fprintf(stderr, "pelwatch: alarm: no star for %lld s while guiding\n",
                     static_cast<long long>(session.Monitor().SecondsWithoutStar()));
        // An empty command list is not an error; the alarm is then only logged.
        if (!command.Words().empty() && !command.Run()) {
            std::fprintf(stderr, "pelwatch: cannot start the alarm command %s\n",
                         command.Words().front().c_str());
        }
    });
    timer.start(corvale::pelwatch::MonitorWindow::kTickMilliseconds);
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    PelwatchOptions options;
    std::string error;
    // This skips argv[0]; with argc 0 the range is empty rather than starting past the end.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!corvale::pelwatch::ParsePelwatchArguments(arguments, options, &error)) {
        std::fprintf(stderr, "pelwatch: %s\n%s", error.c_str(),
                     corvale::pelwatch::PelwatchUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(corvale::pelwatch::PelwatchUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", corvale::pelwatch::PelwatchVersion().c_str());
        return 0;
    }

    // The store's place follows XDG_CONFIG_HOME, which QStandardPaths reads without an
    // application object.
    corvale::pelwatch::MonitorSettingsStore store(
        corvale::pelwatch::MonitorSettingsStore::DefaultPath());
    corvale::pelwatch::MonitorSettings settings = store.Read();
    // A port given on the command line overrides the stored one for this run.
    const int port = options.port.value_or(settings.port);

    MonitorSession session;
    // Listening happens before any application object exists, so a port that cannot be opened ends
    // the run with 255 before a window opens.
    if (!session.Listen(static_cast<std::uint16_t>(port), options.bindAddress)) {
        std::fprintf(stderr, "pelwatch: cannot listen on %s port %d\n", options.bindAddress.c_str(),
                     port);
        return kCannotListen;
    }
    std::fprintf(stderr, "pelwatch: listening on %s port %d\n", options.bindAddress.c_str(),
                 static_cast<int>(session.Port()));

    // RunHeadless returns straight from main, so headless runs never write the settings store.
    if (options.headless) {
        return RunHeadless(argc, argv, options, session);
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wendimar"));
    corvale::pelwatch::QuitOnTerminationSignals();
    corvale::pelwatch::AlarmSound sound;
    corvale::pelwatch::MonitorWindow window(session, settings, [&sound] { sound.Play(); });
    window.show();
    const int status = application.exec();
    // The settings are read back only after exec returns, once the window has closed.
    corvale::pelwatch::MonitorSettings changed = window.Settings();
    // For example, with 1400 stored and 1500 given on the command line, a run that leaves 1500 in
    // place writes 1400 back.
    if (options.port && changed.port == *options.port) {
        // A port given for one run is not remembered unless chosen in the options.
        changed.port = settings.port;
    }
    // A write failure only prints a warning; the exit status stays the one exec returned.
    if (!store.WriteChanged(changed)) {
        std::fprintf(stderr, "pelwatch: cannot write the settings to %s\n",
                     store.Path().toLocal8Bit().constData());
    }
    return status;
}
