#pragma once

#include <cstdint>

#include "corvale/guider/guider_host.h"

namespace corvale {

// An 8-bit gray frame, rows packed top-down; borrowed for the call.
struct GrayView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// The brightest star whose peak lies inside `roi` (clipped to the frame): a compact peak well
// above the region's noise. Lone hot pixels and straight lines (overlays drawn on the frame)
// are passed over. Not found when nothing qualifies.
GuiderStar BrightestStarIn(const GrayView& frame, const GuiderRect& roi);

}  // namespace corvale
