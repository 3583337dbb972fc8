#include "corvale/capture/camera_address.h"

namespace corvale {

namespace {

constexpr std::string_view kCameraPath = "/camera/";
constexpr std::string_view kTelescopePath = "/telescope/";

// Alpaca addresses of cameras and telescopes differ only in the device type of the path.
std::string SwapDeviceType(std::string text, std::string_view from, std::string_view to) {
    // Only the first occurrence is replaced; text without `from` comes back unchanged.
    const std::size_t at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

std::optional<DriverAddress> ParseCameraAddress(std::string_view id, std::string* error) {
    std::string text(id);
    // rfind starting at position 0 tests for a prefix.
    const bool alpaca = text.rfind("alpaca://", 0) == 0;
    if (alpaca) {
        if (text.find(kCameraPath) == std::string::npos) {
            *error = "an Alpaca camera address ends in /camera/N";
            return std::nullopt;
        }
        text = SwapDeviceType(text, kCameraPath, kTelescopePath);
    } else if (text.rfind("indi://", 0) != 0) {
        *error = "\"" + text + "\" is not a camera address";
        return std::nullopt;
    }
    std::string why;
    auto address = ParseDriverAddress(text, &why);
    // The parser's message about an Alpaca address speaks of /telescope/, so it is turned back to
    // /camera/.
    if (!address) {
        *error = alpaca ? SwapDeviceType(why, "/telescope/", "/camera/") : why;
    }
    return address;
}

std::string FormatCameraAddress(const DriverAddress& address) {
    const std::string text = FormatDriverAddress(address);
    // Only Alpaca addresses carry a device-type path to swap back.
    return address.kind == DriverKind::kAlpaca ? SwapDeviceType(text, kTelescopePath, kCameraPath)
                                               : text;
}

}  // namespace corvale
