#pragma once

#include <memory>
#include <string>

#include "corvale/telemetry/remote_channel.h"
#include "corvale/telemetry/remote_control.h"
#include "corvale/telemetry/remote_poll_timer.h"
#include "corvale/ui/window_session.h"

namespace corvale {

// The remote channel of the window's session: commands from the local socket carried out
// between session events with the window's own operations.
class RemoteLink {
public:
    RemoteLink(WindowSession& session, RemoteWindow& window);
    ~RemoteLink() { Close(); }
    RemoteLink(const RemoteLink&) = delete;
    RemoteLink& operator=(const RemoteLink&) = delete;

    // Listens at `path`; the reason goes to the debug log when it cannot.
    bool Open(const std::string& path);
    // Stops polling and removes the socket.
    void Close();
    bool IsOpen() const { return channel_.IsOpen(); }
    RemoteChannel& Channel() { return channel_; }

private:
    WindowSession& session_;
    RemoteControl control_;
    RemoteChannel channel_;
    RemotePollTimer poll_;
    std::string path_;
};

}  // namespace corvale
