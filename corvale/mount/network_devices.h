#pragma once

#include <string>
#include <vector>

#include "corvale/mount/driver_address.h"
#include "corvale/mount/telescope_chooser.h"

namespace corvale {

// A device a network server offers, as the choosers list it.
struct NetworkDevice {
    DriverAddress address;
    std::string label;  // "<name> (Alpaca host:port)" or "<name> (INDI host:port)"
};

// The devices of one kind on the servers of `sources`: first those the Alpaca servers
// (discovered, then configured) list as `alpacaType` ("telescope", "camera"; any letter case),
// then the INDI devices whose driver interface has a bit of `indiInterface`. Servers that do
// not answer add nothing. Blocks for the discovery and INDI waits of `sources`.
std::vector<NetworkDevice> ListNetworkDevices(const ChooserSources& sources,
                                              const std::string& alpacaType,
                                              unsigned indiInterface);

}  // namespace corvale
