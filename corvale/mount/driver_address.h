#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale {

inline constexpr int kIndiDefaultPort = 7624;

enum class DriverKind {
    kAlpaca,     // alpaca://host:port/telescope/N
    kIndi,       // indi://host[:port]/Device Name
    kSimulator,  // sim://
};

// Where a telescope driver is reached; kept in the setup as ASCOMScopeName.
struct DriverAddress {
    DriverKind kind = DriverKind::kSimulator;
    std::string host;
    int port = 0;
    int deviceNumber = 0;    // Alpaca
    std::string deviceName;  // INDI, decoded (blanks allowed, also as %20)
};

// Parses a driver address; nullopt with a reason when it is not one.
std::optional<DriverAddress> ParseDriverAddress(std::string_view text, std::string* error);

std::string FormatDriverAddress(const DriverAddress& address);

// "host:port" (or "host" with `defaultPort`); false when the port is not a number.
bool SplitHostPort(const std::string& text, int defaultPort, std::string& host, int& port);

}  // namespace corvale
