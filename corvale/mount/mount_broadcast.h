#pragma once

#include <cstdint>
#include <string_view>

namespace corvale {

// The status broadcast as the mount uses it: "GUIDE" before pulses and "MOUNTNAME" after a
// connection. The sender decides whether anything leaves the machine.
class MountBroadcast {
public:
    virtual ~MountBroadcast() = default;

    // One "GUIDE" datagram: signed pulse lengths (West and North positive), the logging start
    // tick the datagram's second time is counted from, and the CalibrationState word.
    virtual void SendGuide(int ewMs, int nsMs, std::uint32_t referenceMs, int statusFlags) = 0;

    // One "MOUNTNAME" datagram.
    virtual void SendMountName(std::string_view name) = 0;
};

}  // namespace corvale
