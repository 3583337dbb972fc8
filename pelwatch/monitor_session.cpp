#include "pelwatch/monitor_session.h"

#include <vector>

namespace corvale::pelwatch {

bool MonitorSession::Listen(std::uint16_t port, std::string_view bindAddress) {
    auto fresh = std::make_unique<StatusReceiver>();
    if (!fresh->Open(port, bindAddress)) {
        return false;
    }
    // Only now let the old socket go: a port that cannot be bound leaves the monitor listening.
    receiver_ = std::move(fresh);
    bindAddress_ = std::string(bindAddress);
    return true;
}

TickOutcome MonitorSession::Tick() {
    std::vector<std::string> datagrams;
    for (int i = 0; receiver_ && i < kMaxDatagramsPerTick; ++i) {
        StatusReceiver::Received received = receiver_->Receive();
        if (received.code != StatusReceiver::ReceiveCode::kDatagram) {
            break;
        }
        datagrams.push_back(std::move(received.text));
    }
    return monitor_.Tick(datagrams);
}

}  // namespace corvale::pelwatch
