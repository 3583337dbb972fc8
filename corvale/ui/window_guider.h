#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvale/guider/guider_server_settings.h"
#include "corvale/session/session_guider.h"
#include "platform/profile_store.h"
#include "platform/prompt.h"

class QAction;
class QMainWindow;

namespace corvale {

// What the command line says about the guider server of the window: `--guider-server[=PORT]`
// and `--guider-bind ADDRESS`.
struct WindowGuiderOptions {
    bool serve = false;
    std::optional<int> port;
    std::optional<std::string> bind;
};

// Reads the guider options among the window's arguments; false with a reason for a bad one.
bool ParseWindowGuiderOptions(const std::vector<std::string>& arguments,
                              WindowGuiderOptions& options, std::string* error);

// The window's offer to imaging suites and log viewers: the viewers' guide log whenever guide
// logging is on, and the guider protocol server, switched by the command line, the per-user
// setting and the checkable item "Guider server for imaging suites" in the Settings menu
// (which also stores the setting). The server runs on the session's scheduler, that is on
// the window's event thread.
class WindowGuider final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kActionName = "guiderServerAction";
    static constexpr const char* kActionText = "Guider server for imaging suites";

    // `prompt`: where a server that cannot listen is said.
    WindowGuider(QMainWindow& window, LiveSession& session, LiveGuiderHost::FrameSource frames,
                 ProfileStore& profile, Prompt& prompt);
    ~WindowGuider() override;

    // Serves as the command line asks, or else as the per-user setting says.
    void Start(const WindowGuiderOptions& options);
    // The menu item: switches the server and stores the choice. False when it cannot listen.
    bool SetServing(bool on);
    // The session closes: clients are let go.
    void Stop();

    bool Serving() const { return guider_->Serving(); }
    int Port() const { return guider_->Port(); }
    QAction* Action() const { return action_; }
    SessionGuider& Guider() { return *guider_; }

private:
    bool Serve(const GuiderServerSettings& settings);
    void ShowServing();

    ProfileStore& profile_;
    Prompt& prompt_;
    std::unique_ptr<SessionGuider> guider_;
    QAction* action_ = nullptr;
};

}  // namespace corvale
