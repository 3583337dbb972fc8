#include "corvale/ui/remote_link.h"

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
    return true;
}

void RemoteLink::Close() {
    poll_.Stop();
    channel_.Close();
}

}  // namespace corvale
