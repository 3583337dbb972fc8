/*
 * Builds the device lists the choosers show from network servers. Each Alpaca server from
 * AlpacaServersOf is asked for its configured devices, and those whose type matches
 * case-insensitively are kept. Each INDI server text is then split into host and port and asked
 * for the devices whose driver interface has a bit of the mask. Every entry gets a label of its
 * name, protocol and host:port, and a server that fails to answer adds nothing.
 */
#include "corvale/mount/network_devices.h"

#include <algorithm>
#include <cctype>

#include "corvale/mount/indi_telescope.h"

namespace corvale {

namespace {

// Passes each byte through unsigned char so std::tolower never sees a negative value for non-ASCII
// bytes.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ServerLabel(const std::string& name, const char* protocol, const std::string& host,
                        int port) {
    return name + " (" + protocol + " " + host + ":" + std::to_string(port) + ")";
}

void AddAlpacaDevices(const AlpacaServerAddress& server, const ChooserSources& sources,
                      const std::string& type, std::vector<NetworkDevice>& devices) {
    AlpacaClient client(server.host, server.port, sources.alpacaTimeouts, sources.alpacaClientId);
    const auto listed = ConfiguredAlpacaDevices(client);
    // A failed listing drops only this server; the caller goes on with the next one.
    if (!listed.Ok()) {
        return;
    }
    for (const AlpacaDeviceEntry& entry : listed.value) {
        // `type` arrives already lowercased, so a server reporting "Telescope" matches a request
        // for "telescope".
        if (Lower(entry.type) != type) {
            continue;
        }
        NetworkDevice device;
        device.address.kind = DriverKind::kAlpaca;
        device.address.host = server.host;
        device.address.port = server.port;
        device.address.deviceNumber = entry.number;
        // An unnamed entry is labelled from the type, for example "Alpaca camera (Alpaca
        // host:port)".
        const std::string name = entry.name.empty() ? "Alpaca " + type : entry.name;
        device.label = ServerLabel(name, "Alpaca", server.host, server.port);
        devices.push_back(std::move(device));
    }
}

}  // namespace

std::vector<NetworkDevice> ListNetworkDevices(const ChooserSources& sources,
                                              const std::string& alpacaType,
                                              unsigned indiInterface) {
    std::vector<NetworkDevice> devices;
    const std::string type = Lower(alpacaType);
    for (const AlpacaServerAddress& server : AlpacaServersOf(sources)) {
        AddAlpacaDevices(server, sources, type, devices);
    }
    for (const std::string& text : sources.indiServers) {
        DriverAddress address;
        address.kind = DriverKind::kIndi;
        // Server texts that do not split into a host and port are skipped.
        if (!SplitHostPort(text, kIndiDefaultPort, address.host, address.port)) {
            continue;
        }
        for (const std::string& name :
             ListIndiDevices(address.host, address.port, sources.indiWaitMs, indiInterface)) {
            // The same address is reused for every device of one server; only deviceName changes,
            // and push_back stores a copy each time.
            address.deviceName = name;
            devices.push_back({address, ServerLabel(name, "INDI", address.host, address.port)});
        }
    }
    return devices;
}

}  // namespace corvale
