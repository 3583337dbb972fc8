#pragma once

#include <string>

namespace corvale {

// The setup's broadcast values: `DoBroadcast`, `BroadcastMask` (an IPv4 address in dotted
// form) and `BroadcastPort`.
struct BroadcastSettings {
    bool enabled = false;
    std::string address = "192.168.1.255";
    int port = 1277;

    friend bool operator==(const BroadcastSettings&, const BroadcastSettings&) = default;
};

}  // namespace corvale
