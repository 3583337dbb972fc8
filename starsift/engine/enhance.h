#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame_image.h"

namespace starsift {

// Contrast stretch of the live view: the background goes to black and the rest is spread
// over the gray scale on a square-root curve that starts at 20.
class Enhancer {
public:
    Enhancer();

    // Every pixel's first byte b, taken relative to the background level, becomes the three
    // colour bytes of the curve and the fourth byte 255.
    void Apply(CFrameImage& dest, float background) const;

    uint8_t Level(int g) const { return levels_[static_cast<size_t>(g)]; }

private:
    std::array<uint8_t, 256> levels_{};
};

}  // namespace starsift
