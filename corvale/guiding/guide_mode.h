#pragma once

#include <cmath>

namespace corvale {

// How guide targets sit on the pixel grid: 1 ("A") pixel centres, 2 ("B") pixel corners,
// 3 ("C") as measured.
inline double SnapToGuideMode(int guideMode, double v) {
    if (guideMode == 1) {
        return std::trunc(v) + 0.5;
    }
    if (guideMode == 2) {
        return std::trunc(v);
    }
    return v;
}

}  // namespace corvale
