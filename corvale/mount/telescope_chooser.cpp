#include "corvale/mount/telescope_chooser.h"

#include <algorithm>
#include <cctype>

#include "corvale/mount/driver_address.h"
#include "corvale/mount/indi_telescope.h"

namespace corvale {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void AddAlpacaTelescopes(const AlpacaServerAddress& server, const ChooserSources& sources,
                         std::vector<DriverChoice>& choices) {
    AlpacaClient client(server.host, server.port, sources.alpacaTimeouts, sources.alpacaClientId);
    const auto devices = ConfiguredAlpacaDevices(client);
    if (!devices.Ok()) {
        return;
    }
    for (const AlpacaDeviceEntry& device : devices.value) {
        if (Lower(device.type) != "telescope") {
            continue;
        }
        DriverAddress address;
        address.kind = DriverKind::kAlpaca;
        address.host = server.host;
        address.port = server.port;
        address.deviceNumber = device.number;
        const std::string name = device.name.empty() ? "Alpaca telescope" : device.name;
        choices.push_back({FormatDriverAddress(address), name + " (Alpaca " + server.host + ":" +
                                                             std::to_string(server.port) + ")"});
    }
}

}  // namespace

std::vector<AlpacaServerAddress> AlpacaServersOf(const ChooserSources& sources) {
    std::vector<AlpacaServerAddress> servers;
    if (sources.discoverAlpaca) {
        servers = DiscoverAlpacaServers(
            sources.discoveryTargets.empty() ? DefaultDiscoveryTargets() : sources.discoveryTargets,
            sources.discoveryPort, sources.discoveryWaitMs);
    }
    for (const std::string& text : sources.alpacaServers) {
        AlpacaServerAddress server;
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
    for (const AlpacaServerAddress& server : AlpacaServersOf(sources)) {
        AddAlpacaTelescopes(server, sources, choices);
    }
    for (const std::string& text : sources.indiServers) {
        DriverAddress address;
        address.kind = DriverKind::kIndi;
        if (!SplitHostPort(text, kIndiDefaultPort, address.host, address.port)) {
            continue;
        }
        for (const std::string& device :
             ListIndiTelescopes(address.host, address.port, sources.indiWaitMs)) {
            address.deviceName = device;
            choices.push_back(
                {FormatDriverAddress(address),
                 device + " (INDI " + address.host + ":" + std::to_string(address.port) + ")"});
        }
    }
    if (sources.simulator) {
        choices.push_back({"sim://", "Simulated mount"});
    }
    return choices;
}

}  // namespace corvale
