#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvale/mount/alpaca_client.h"
#include "corvale/mount/driver_status.h"

namespace corvale {

inline constexpr int kAlpacaDiscoveryPort = 32227;

struct AlpacaServerAddress {
    std::string host;  // the source address of the discovery answer
    int port = 0;      // its AlpacaPort
};

// Sends the Alpaca discovery request to each target (a broadcast or unicast IPv4 address) on
// `discoveryPort` and gathers the answers that arrive within `waitMs`, once per server.
std::vector<AlpacaServerAddress> DiscoverAlpacaServers(const std::vector<std::string>& targets,
                                                       int discoveryPort, int waitMs);

// The directed broadcast addresses of the machine's IPv4 interfaces that are up, and
// 127.0.0.1 for servers that listen on loopback only.
std::vector<std::string> DefaultDiscoveryTargets();

// One entry of a server's management list.
struct AlpacaDeviceEntry {
    std::string name;
    std::string type;  // as listed, e.g. "Telescope"
    int number = 0;
    std::string uniqueId;
};

// The devices a server lists under /management/v1/configureddevices.
DriverReply<std::vector<AlpacaDeviceEntry>> ConfiguredAlpacaDevices(AlpacaClient& client);

}  // namespace corvale
