#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace corvale::dialogs {

inline constexpr std::string_view kGuidePortNotRecognized = "Guide Port not recognized";

// The entries of the (hidden) "Guiding Method" box, in order.
inline constexpr std::array<std::string_view, 2> kGuidePortEntries = {"ASCOM", "GPUSB"};

// The entry that stands for `lptPort`: -1 is ASCOM, 0 GPUSB, otherwise an entry whose whole
// text is a hexadecimal number equal to the value; nullopt when none matches.
std::optional<int> GuidePortEntryFor(int lptPort);

}  // namespace corvale::dialogs
