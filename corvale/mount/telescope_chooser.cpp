/*
 * Builds the list a chooser shows. AlpacaServersOf merges the discovered Alpaca servers with the
 * configured "host:port" entries. AvailableDrivers asks ListNetworkDevices for telescope devices
 * of the sources, turns each device address into its text form, and appends the simulator last
 * when enabled.
 */
#include "corvale/mount/telescope_chooser.h"

#include <algorithm>

#include "corvale/mount/driver_address.h"
#include "corvale/mount/indi_telescope.h"
#include "corvale/mount/network_devices.h"

namespace corvale {

std::vector<AlpacaServerAddress> AlpacaServersOf(const ChooserSources& sources) {
    std::vector<AlpacaServerAddress> servers;
    if (sources.discoverAlpaca) {
        servers = DiscoverAlpacaServers(
            sources.discoveryTargets.empty() ? DefaultDiscoveryTargets() : sources.discoveryTargets,
            sources.discoveryPort, sources.discoveryWaitMs);
    }
    for (const std::string& text : sources.alpacaServers) {
        AlpacaServerAddress server;
        // A configured entry is added only if it splits into host and port and no server already
        // in the list has the same host and port. That check also drops repeated configured
        // entries, since the list grows as it goes.
        if (SplitHostPort(text, 0, server.host, server.port) &&
            std::none_of(servers.begin(), servers.end(), [&](const auto& s) {
                return s.host == server.host && s.port == server.port;
            })) {
            servers.push_back(server);
        }
    }
    return servers;
}

std::vector<DriverChoice> AvailableDrivers(const ChooserSources& sources) {
    std::vector<DriverChoice> choices;
    for (const NetworkDevice& device :
         ListNetworkDevices(sources, "telescope", kIndiTelescopeInterface)) {
        choices.push_back({FormatDriverAddress(device.address), device.label});
    }
    if (sources.simulator) {
        choices.push_back({"sim://", "Simulated mount"});
    }
    return choices;
}

}  // namespace corvale
