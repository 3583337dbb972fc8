#pragma once

#include <algorithm>

namespace starsift {

struct PixelSpan {
    int from = 0;
    int to = 0;  // one past the last pixel
};

// A run of `box` pixels around `centre`, moved inside [0, size) the way the statistics and the
// centroid place their boxes; its end never passes endLimit.
inline PixelSpan ClampedBox(int centre, int box, int size, int endLimit) {
    int from = centre - box / 2;
    if (from < 0) {
        from = 0;
    } else if (from >= size - 1) {
        from = size - 2;
    }
    const int to = std::clamp(from + box, 0, std::max(endLimit, 0));
    return {std::max(from, 0), to};
}

}  // namespace starsift
