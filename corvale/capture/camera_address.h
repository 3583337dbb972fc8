#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvale/mount/driver_address.h"

namespace corvale {

// A network camera's id: "alpaca://host:port/camera/N" or "indi://host[:port]/Device".
// nullopt with a reason for anything else.
std::optional<DriverAddress> ParseCameraAddress(std::string_view id, std::string* error);
std::string FormatCameraAddress(const DriverAddress& address);

}  // namespace corvale
