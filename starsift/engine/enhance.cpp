/*
 * Builds a square-root gray curve once, then on each call stretches each pixel's first byte
 * relative to the background and maps it through that curve, writing opaque gray pixels.
 */
#include "enhance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace starsift {

Enhancer::Enhancer() {
    for (int v = 0; v < 256; ++v) {
        // v = 0 gives 20, v = 255 gives 255, and v = 64 gives sqrt(0.251) * 235 + 20 = 137.7,
        // stored as 137.
        const int level = static_cast<int>(std::sqrt(v / 255.0) * 235.0 + 20.0);
        levels_[static_cast<size_t>(v)] = static_cast<uint8_t>(std::clamp(level, 0, 255));
    }
}

void Enhancer::Apply(CFrameImage& dest, float background) const {
    if (dest.data == nullptr) {
        return;
    }
    // A background of 255 leaves no range to stretch: everything at it is white, the rest
    // black, instead of dividing by zero.
    const float range = 255.0f - background;
    // Built for all 256 input bytes so the pixel loop is one lookup: with background 55, the range
    // is 200 and b = 155 gives g = 127.5, index 127, while any b below 55 gives index 0 and level
    // 20.
    std::array<uint8_t, 256> map{};
    for (int b = 0; b < 256; ++b) {
        float g = 0.0f;
        if (range > 0.0f) {
            g = (static_cast<float>(b) - background) / range * 255.0f;
        } else {
            g = static_cast<float>(b) >= background ? 255.0f : 0.0f;
        }
        const int index = g >= 255.0f ? 255 : (g > 0.0f ? static_cast<int>(g) : 0);
        map[static_cast<size_t>(b)] = levels_[static_cast<size_t>(index)];
    }
    const size_t count = static_cast<size_t>(dest.width) * static_cast<size_t>(dest.height);
    uint8_t* pixel = dest.data;
    for (size_t i = 0; i < count; ++i, pixel += 4) {
        // Only the first byte is read; all four bytes are then overwritten with the gray level and
        // 255.
        const uint8_t level = map[pixel[0]];
        const uint8_t quad[4] = {level, level, level, 255};
        std::memcpy(pixel, quad, 4);
    }
}

}  // namespace starsift
