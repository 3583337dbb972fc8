/*
 * Reads and writes the driver address strings that pick a telescope backend. ParseDriverAddress
 * tells the three forms apart by their scheme prefix and hands the host and port part to
 * ParseHostPort. It checks numbers with ParseNumber and fills a DriverAddress. Each rejection sets
 * its reason through Fail, which writes it only when the caller passed an error string.
 * FormatDriverAddress builds the string back. SplitHostPort is a separate splitter that reports
 * only through its return value.
 */
#include "corvale/mount/driver_address.h"

#include <charconv>

namespace corvale {

namespace {

constexpr std::string_view kAlpacaScheme = "alpaca://";
constexpr std::string_view kIndiScheme = "indi://";
constexpr std::string_view kSimScheme = "sim://";

// Accepts only text that is wholly a decimal int within [lowest, highest]. Input such as "12x", ""
// or "70000" for a port returns false and leaves out untouched.
bool ParseNumber(std::string_view text, int lowest, int highest, int& out) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < lowest || value > highest) {
        return false;
    }
    out = value;
    return true;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Replaces each % followed by two hex digits with that byte and copies everything else as is. So
// "My%20Mount" becomes "My Mount", while "100%" or "%4" stays literal.
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 &&
            Hex(text[i + 2]) >= 0) {
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns false so callers can write return Fail(...). A null error pointer just drops the reason.
bool Fail(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
    return false;
}

// "host:port" or "host" (port then stays as given).
bool ParseHostPort(std::string_view text, bool portRequired, DriverAddress& address,
                   std::string* error) {
    // The last colon splits host from port. "h:7000" gives host "h" and port 7000, ":7000" fails
    // for lack of a host, and "h:" fails on the empty port.
    const std::size_t colon = text.rfind(':');
    std::string_view host = colon == std::string_view::npos ? text : text.substr(0, colon);
    if (host.empty()) {
        return Fail(error, "the driver address names no host");
    }
    address.host = std::string(host);
    if (colon == std::string_view::npos) {
        return portRequired ? Fail(error, "the driver address names no port") : true;
    }
    if (!ParseNumber(text.substr(colon + 1), 1, 65535, address.port)) {
        return Fail(error, "bad port in the driver address");
    }
    return true;
}

}  // namespace

std::optional<DriverAddress> ParseDriverAddress(std::string_view text, std::string* error) {
    DriverAddress address;
    if (text == kSimScheme || text == "sim:") {
        address.kind = DriverKind::kSimulator;
        return address;
    }
    if (text.substr(0, kAlpacaScheme.size()) == kAlpacaScheme) {
        address.kind = DriverKind::kAlpaca;
        const std::string_view rest = text.substr(kAlpacaScheme.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            Fail(error, "an Alpaca address ends in /telescope/N");
            return std::nullopt;
        }
        if (!ParseHostPort(rest.substr(0, slash), true, address, error)) {
            return std::nullopt;
        }
        const std::string_view device = rest.substr(slash + 1);
        constexpr std::string_view kTelescope = "telescope/";
        if (device.substr(0, kTelescope.size()) != kTelescope ||
            !ParseNumber(device.substr(kTelescope.size()), 0, 1 << 30, address.deviceNumber)) {
            Fail(error, "an Alpaca address ends in /telescope/N");
            return std::nullopt;
        }
        return address;
    }
    if (text.substr(0, kIndiScheme.size()) == kIndiScheme) {
        address.kind = DriverKind::kIndi;
        address.port = kIndiDefaultPort;
        const std::string_view rest = text.substr(kIndiScheme.size());
        const std::size_t slash = rest.find('/');
        // A missing slash, or nothing after it, is refused, so a parsed INDI address always names
        // a device.
        if (slash == std::string_view::npos || slash + 1 >= rest.size()) {
            Fail(error, "an INDI address ends in the device name");
            return std::nullopt;
        }
        if (!ParseHostPort(rest.substr(0, slash), false, address, error)) {
            return std::nullopt;
        }
        address.deviceName = PercentDecode(rest.substr(slash + 1));
        return address;
    }
    // Appended rather than "\"" + std::string(text): g++ 12 at -O3 reports a false overlap
    // (-Wrestrict) inside that operator+.
    std::string message = "\"";
    message += text;
    message +=
        "\" is not a driver address (alpaca://host:port/telescope/N, "
        "indi://host:port/Device Name or sim://)";
    Fail(error, message);
    return std::nullopt;
}

std::string FormatDriverAddress(const DriverAddress& address) {
    switch (address.kind) {
        case DriverKind::kAlpaca:
            return "alpaca://" + address.host + ":" + std::to_string(address.port) + "/telescope/" +
                   std::to_string(address.deviceNumber);
        case DriverKind::kIndi:
            return "indi://" + address.host + ":" + std::to_string(address.port) + "/" +
                   address.deviceName;
        case DriverKind::kSimulator:
            break;
    }
    return std::string(kSimScheme);
}

bool SplitHostPort(const std::string& text, int defaultPort, std::string& host, int& port) {
    const std::size_t colon = text.rfind(':');
    // With no colon, substr(0, npos) keeps the whole text as host and only the default port is
    // checked. For example, "h" with 7624 gives true.
    host = text.substr(0, colon);
    port = defaultPort;
    if (colon == std::string::npos) {
        return !host.empty() && port > 0;
    }
    const char* begin = text.data() + colon + 1;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, port);
    return !host.empty() && error == std::errc() && stop == end && port > 0 && port <= 65535;
}

}  // namespace corvale
