#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/status_receiver.h"
#include "pelwatch/status_monitor.h"

namespace corvale::pelwatch {

// The socket and the monitor together: every tick takes what has arrived on the port and
// hands it to the monitor. Shared by the window and the headless monitor.
class MonitorSession {
public:
    // Datagrams taken per tick at most; the rest waits for the next tick, so a flood cannot
    // stall the window.
    static constexpr int kMaxDatagramsPerTick = 64;

    // Listens on `port` of `bindAddress` ("0.0.0.0": every local address, so broadcasts
    // arrive). On failure the earlier socket, if any, keeps listening.
    bool Listen(std::uint16_t port, std::string_view bindAddress);
    std::uint16_t Port() const { return receiver_ ? receiver_->Port() : 0; }
    const std::string& BindAddress() const { return bindAddress_; }

    TickOutcome Tick();

    StatusMonitor& Monitor() { return monitor_; }
    const StatusMonitor& Monitor() const { return monitor_; }

private:
    std::unique_ptr<StatusReceiver> receiver_;
    std::string bindAddress_ = "0.0.0.0";
    StatusMonitor monitor_;
};

}  // namespace corvale::pelwatch
