#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace starsift {

// The 32-bit word of display and processing switches that the main program sends whole.
namespace ModeFlags {
inline constexpr uint32_t ColourMap = 0x3;
inline constexpr uint32_t IsoLines = 0xC;
inline constexpr uint32_t Gamma = 0x30;
inline constexpr uint32_t StackMode = 0xC0;
inline constexpr uint32_t DumpImage = 0x100;
inline constexpr uint32_t LPDiff = 0x200;
inline constexpr uint32_t Drizzle = 0x400;
inline constexpr uint32_t Simulate = 0x800;
inline constexpr uint32_t OccultationLog = 0x1000;
// The fitted position: a Gaussian fit seeded by the centroid of the Centroid box, and the
// matched-filter search. A bit no earlier word sets, so those words keep their meaning; the
// StackMode field stays at Centroid, which is what a reader unaware of the bit falls back to.
inline constexpr uint32_t FitPosition = 0x2000;
inline constexpr uint32_t KillHotPixels = 0x10000;
inline constexpr uint32_t IndoorPE = 0x20000;
inline constexpr uint32_t Integrate = 0x40000;
inline constexpr uint32_t LockStack60 = 0x80000;
inline constexpr uint32_t LockStar = 0x100000;
inline constexpr uint32_t Crosshair = 0x400000;
inline constexpr uint32_t Enhance = 0x800000;
inline constexpr uint32_t CleanView = 0x1000000;
inline constexpr uint32_t GuideView = 0x2000000;
inline constexpr uint32_t CalcSeeing = 0x4000000;
inline constexpr uint32_t SeeingView = 0x8000000;
inline constexpr uint32_t NegativeImage = 0x10000000;
inline constexpr uint32_t BigView = 0x20000000;
inline constexpr uint32_t AllowUpsideDown = 0x40000000;
inline constexpr uint32_t UpsideDown = 0x80000000;

// Simulate, Integrate and LockStack60 exclude one another.
inline constexpr uint32_t ExclusiveSources = 0xC0800;
}  // namespace ModeFlags

inline constexpr int ColourMapOf(uint32_t flags) {
    return static_cast<int>(flags & 0x3);
}
inline constexpr int IsoLinesOf(uint32_t flags) {
    return static_cast<int>((flags >> 2) & 0x3);
}
inline constexpr int GammaOf(uint32_t flags) {
    return static_cast<int>((flags >> 4) & 0x3);
}
inline constexpr int StackModeOf(uint32_t flags) {
    return static_cast<int>((flags >> 6) & 0x3);
}

enum class StackMode : int { Centroid = 0, Peak = 1, Point = 2, DynamicCentroid = 3, Fit = 4 };

inline constexpr int kFitStackMode = static_cast<int>(StackMode::Fit);

inline constexpr bool FitModeOf(uint32_t flags) {
    return (flags & ModeFlags::FitPosition) != 0;
}

// The stacking mode a word selects, 0 ... 4 (Fit overrides the StackMode field).
inline constexpr int StackingChoiceOf(uint32_t flags) {
    return FitModeOf(flags) ? kFitStackMode : StackModeOf(flags);
}

// The word with stacking mode |mode| (0 ... 4) selected and every other bit kept.
inline constexpr uint32_t WithStackingChoice(uint32_t flags, int mode) {
    const uint32_t cleared = flags & ~(ModeFlags::StackMode | ModeFlags::FitPosition);
    if (mode == kFitStackMode) {
        return cleared | ModeFlags::FitPosition;
    }
    return cleared | ((static_cast<uint32_t>(mode) & 0x3u) << 6);
}

// The command-line names of the five stacking choices, in their order 0 ... 4.
inline constexpr std::string_view kStackingChoiceNames[] = {"centroid", "peak", "point", "dynamic",
                                                            "fit"};

inline constexpr std::optional<int> StackingChoiceFromName(std::string_view name) {
    for (int mode = 0; mode <= kFitStackMode; ++mode) {
        if (name == kStackingChoiceNames[mode]) {
            return mode;
        }
    }
    return std::nullopt;
}

// Side of the centroid box for each stack mode.
inline constexpr int CentroidBoxSide(int stackMode) {
    switch (stackMode) {
        case 1:
            return 5;
        case 2:
            return 3;
        default:
            return 31;
    }
}

}  // namespace starsift
