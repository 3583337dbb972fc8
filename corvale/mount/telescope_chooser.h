#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvale/mount/alpaca_client.h"
#include "corvale/mount/alpaca_discovery.h"

namespace corvale {

// A driver the user can pick.
struct DriverChoice {
    std::string address;  // what ASCOMScopeName keeps
    std::string label;    // what the list shows
};

// Where to look for drivers.
struct ChooserSources {
    bool discoverAlpaca = true;
    std::vector<std::string> discoveryTargets;  // empty: DefaultDiscoveryTargets()
    int discoveryPort = kAlpacaDiscoveryPort;
    int discoveryWaitMs = 1000;
    std::vector<std::string> alpacaServers;  // "host:port", asked without discovery
    std::vector<std::string> indiServers;    // "host:port" or "host"
    int indiWaitMs = 1500;
    bool simulator = true;
    AlpacaTimeouts alpacaTimeouts;
    std::uint32_t alpacaClientId = 1;
};

// The Alpaca servers of the sources: those discovered, then the configured ones not found
// by discovery.
std::vector<AlpacaServerAddress> AlpacaServersOf(const ChooserSources& sources);

// The telescopes the sources offer: Alpaca telescopes of the discovered and configured
// servers, telescopes of the INDI servers, and the simulated mount. Sources that do not answer
// add nothing.
std::vector<DriverChoice> AvailableDrivers(const ChooserSources& sources);

// The user's pick of a driver, shown by the program (a list of AvailableDrivers).
class TelescopeChooser {
public:
    virtual ~TelescopeChooser() = default;

    // The chosen driver address; "" when nothing was chosen; nullopt when the chooser cannot
    // be shown.
    virtual std::optional<std::string> Choose() = 0;
};

}  // namespace corvale
