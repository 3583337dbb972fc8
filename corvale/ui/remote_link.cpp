#include "corvale/ui/remote_link.h"

#include <filesystem>

namespace corvale {

RemoteLink::RemoteLink(WindowSession& session, RemoteWindow& window)
    : session_(session),
      control_(RemoteControlContext{session.Guiding(), session.Mount(), session.Setup(),
                                    session.Engine(), session.SessionScheduler(), session.Log(),
                                    session.Telemetry(), session.Mover(), &window}),
      channel_(control_, &session.Log()),
      poll_(session.SessionScheduler(), channel_) {}

bool RemoteLink::Open(const std::string& path) {
    if (channel_.Open(path) != RemoteChannel::OpenCode::kOpen) {
        session_.Log().Write("Remote control channel not opened: " + path);
        return false;
    }
    poll_.Start();
    path_ = path;
    return true;
}

void RemoteLink::Close() {
    poll_.Stop();
    channel_.Close();
    // The program's folder in the runtime directory goes with the socket; a folder that
    // still holds something (another instance's socket) stays.
    if (!path_.empty()) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(path_).parent_path(), error);
        path_.clear();
    }
}

}  // namespace corvale
