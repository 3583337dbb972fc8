#pragma once

#include <cstdint>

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

enum class StackMode : int { Centroid = 0, Peak = 1, Point = 2, DynamicCentroid = 3 };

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
