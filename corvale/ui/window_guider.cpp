/*
 * Reads the guider-server options from the command line and adds a checkable Settings menu action
 * that starts and stops a SessionGuider's server. Start combines the profile settings with the
 * command-line options. The menu action writes its choice to the profile only when the change
 * succeeds. After each change, ShowServing sets the action's tick and tooltip from whether the
 * server is actually listening, so a failed start leaves the action unticked.
 */
#include "corvale/ui/window_guider.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace corvale {

namespace {
constexpr const char* kBindOption = "--guider-bind";
constexpr const char* kServerOption = "--guider-server";
}  // namespace

// Example: {"--guider-server=4400", "--guider-bind", "host"} gives serve, port 4400 and bind
// "host". Other arguments are ignored, and a later option overwrites an earlier one.
bool ParseWindowGuiderOptions(const std::vector<std::string>& arguments,
                              WindowGuiderOptions& options, std::string* error) {
    const std::string bindPrefix = std::string(kBindOption) + "=";
    const std::string serverPrefix = std::string(kServerOption) + "=";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == kServerOption) {
            options.serve = true;
        } else if (argument.rfind(serverPrefix, 0) == 0) {
            const std::string text = argument.substr(serverPrefix.size());
            const int port = ParseGuiderPort(text);
            // ParseGuiderPort returns 0 for text it does not accept as a port.
            if (port == 0) {
                *error = argument + ": expected a port 1-65535";
                return false;
            }
            options.serve = true;
            options.port = port;
        } else if (argument == kBindOption) {
            // The bare option takes the next argument as its address and skips past it.
            if (i + 1 >= arguments.size()) {
                *error = std::string(kBindOption) + ": expected an address";
                return false;
            }
            options.bind = arguments[++i];
        } else if (argument.rfind(bindPrefix, 0) == 0) {
            options.bind = argument.substr(bindPrefix.size());
        }
    }
    return true;
}

WindowGuider::WindowGuider(QMainWindow& window, LiveSession& session,
                           LiveGuiderHost::FrameSource frames, ProfileStore& profile,
                           Prompt& prompt)
    : QObject(&window), profile_(profile), prompt_(prompt) {
    guider_ = std::make_unique<SessionGuider>(session, std::move(frames), &session.Log());
    // Adds to the window's existing menu named settingsMenu, or makes a new Settings menu when
    // there is none.
    auto* menu = window.menuBar()->findChild<QMenu*>(QStringLiteral("settingsMenu"));
    if (menu == nullptr) {
        menu = window.menuBar()->addMenu(QStringLiteral("&Settings"));
    }
    action_ = menu->addAction(QString::fromUtf8(kActionText));
    action_->setObjectName(QString::fromUtf8(kActionName));
    action_->setCheckable(true);
    // triggered comes with the new checked state, which becomes the serving request.
    connect(action_, &QAction::triggered, this, [this](bool checked) { SetServing(checked); });
}

WindowGuider::~WindowGuider() {
    // The guider is released in the destructor body, before the members and the QObject base are
    // destroyed.
    guider_.reset();
}

void WindowGuider::Start(const WindowGuiderOptions& options) {
    GuiderServerSettings settings = ReadGuiderServerSettings(profile_);
    // Command-line port and bind apply to this run only; they are not written to the profile.
    if (options.port) {
        settings.port = *options.port;
    }
    if (options.bind) {
        settings.bind = *options.bind;
    }
    // Serves when the command line asks for it or when the profile says the server was on.
    if (options.serve || settings.enabled) {
        Serve(settings);
    }
    ShowServing();
}

bool WindowGuider::SetServing(bool on) {
    GuiderServerSettings settings = ReadGuiderServerSettings(profile_);
    bool ok = true;
    if (on) {
        // A failed start leaves the profile as it was. ShowServing then unticks the action.
        ok = Serve(settings);
    } else {
        guider_->StopServing();
    }
    if (ok) {
        settings.enabled = on;
        WriteGuiderServerSettings(profile_, settings);
    }
    ShowServing();
    return ok;
}

void WindowGuider::Stop() {
    guider_->StopServing();
    ShowServing();
}

bool WindowGuider::Serve(const GuiderServerSettings& settings) {
    std::string error;
    // On failure the user gets a warning with the address, port and error, and false is returned.
    if (guider_->Serve(settings.bind, settings.port, &error)) {
        return true;
    }
    prompt_.Show(PromptKind::kWarning, "The guider server cannot listen on " + settings.bind + ":" +
                                           std::to_string(settings.port) + ": " + error);
    return false;
}

void WindowGuider::ShowServing() {
    // Set from the server's real state, not from the request.
    action_->setChecked(guider_->Serving());
    action_->setToolTip(guider_->Serving()
                            ? QStringLiteral("Imaging suites connect to port %1; anyone who "
                                             "reaches it can steer the mount")
                                  .arg(guider_->Port())
                            : QString());
}

}  // namespace corvale
