/*
 * Finds the hidden guide-port box row for a stored port number. The two special values map
 * straight to the first two rows; any other value must equal an entry whose whole text reads as
 * hexadecimal.
 */
#include "corvale/ui/dialogs/guide_port.h"

#include <charconv>

namespace corvale::dialogs {

std::optional<int> GuidePortEntryFor(int lptPort) {
    if (lptPort == -1) {
        return 0;
    }
    if (lptPort == 0) {
        return 1;
    }
    for (std::size_t i = 0; i < kGuidePortEntries.size(); ++i) {
        const std::string_view text = kGuidePortEntries[i];
        // Only a whole hexadecimal text counts: "ASCOM" is not the number 0xA.
        unsigned int value = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (error == std::errc() && end == text.data() + text.size() &&
            static_cast<int>(value) == lptPort) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

}  // namespace corvale::dialogs
