/*
 * Reads and writes the guider server's settings in the GuiderServer section of a profile store.
 * Reading keeps each default unless the stored value is valid, and writing stores all three keys
 * in turn.
 */
#include "corvale/guider/guider_server_settings.h"

#include <charconv>

namespace corvale {

namespace {
constexpr const char* kSection = "GuiderServer";
}

// Accepts only a whole decimal number from 1 to 65535 and returns 0 otherwise; "4400" gives 4400,
// but "4400x", " 4400", "0" and "70000" all give 0.
int ParseGuiderPort(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 ||
        port > 65535) {
        return 0;
    }
    return port;
}

GuiderServerSettings ReadGuiderServerSettings(const ProfileStore& store) {
    GuiderServerSettings settings;
    if (const auto enabled = store.Read(kSection, "Enabled")) {
        // Only "1" or "true" enable the server; any other stored value, e.g. "yes", disables it.
        settings.enabled = *enabled == "1" || *enabled == "true";
    }
    if (const auto port = store.Read(kSection, "Port")) {
        // An invalid stored port keeps the default rather than 0, which Open would take as any
        // free port.
        if (const int value = ParseGuiderPort(*port); value != 0) {
            settings.port = value;
        }
    }
    // An empty Bind keeps the default address.
    if (const auto bind = store.Read(kSection, "Bind"); bind && !bind->empty()) {
        settings.bind = *bind;
    }
    return settings;
}

bool WriteGuiderServerSettings(ProfileStore& store, const GuiderServerSettings& settings) {
    // Stops at the first failed write, leaving the later keys unwritten.
    return store.Write(kSection, "Enabled", settings.enabled ? "1" : "0") &&
           store.Write(kSection, "Port", std::to_string(settings.port)) &&
           store.Write(kSection, "Bind", settings.bind);
}

}  // namespace corvale
