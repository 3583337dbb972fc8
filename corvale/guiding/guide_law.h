#pragma once

#include <optional>
#include <string_view>

namespace corvale {

// How a guide step turns the star's error into corrections. kStandard: the proportional law
// on one stacked position per guide period. kSeeingAware: every frame's position through a
// filter that tells the mount's own motion from the seeing, corrected past a dead band sized
// by the measured seeing.
enum class GuideLaw { kStandard = 0, kSeeingAware = 1 };

inline constexpr std::string_view GuideLawName(GuideLaw law) {
    return law == GuideLaw::kSeeingAware ? "seeing" : "standard";
}

inline std::optional<GuideLaw> GuideLawFromName(std::string_view name) {
    if (name == "standard") {
        return GuideLaw::kStandard;
    }
    if (name == "seeing") {
        return GuideLaw::kSeeingAware;
    }
    return std::nullopt;
}

// The number of a law in remote commands and settings (0 standard, 1 seeing-aware).
inline std::optional<GuideLaw> GuideLawFromNumber(int number) {
    if (number == 0) {
        return GuideLaw::kStandard;
    }
    if (number == 1) {
        return GuideLaw::kSeeingAware;
    }
    return std::nullopt;
}

}  // namespace corvale
