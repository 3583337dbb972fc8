/*
 * Turns a frame's size into integer scale factors for the zoom box, the profile plot and the star
 * marker. It also checks whether a box or plot drawn at a given scale fits inside the frame.
 */
#include "display_scale.h"

namespace starsift {
namespace {

constexpr float kReferenceWidth = 640.0f;

}  // namespace

int ZoomScale(int width) {
    const float ratio = static_cast<float>(width) / kReferenceWidth;
    // A 1920-wide frame gives ratio 3.0 and scale 3, while a 960-wide frame gives exactly 1.5,
    // which is not above the limit, so the scale stays 1.
    return ratio > 1.5f ? static_cast<int>(ratio + 0.5f) : 1;
}

int BigViewScale(int height) {
    // A 481-line frame gives 480 / 160 = 3, keeping one line free below the boxes.
    return (height - 1) / kZoomBoxSide;
}

int MarkerScale(int width) {
    const float ratio = static_cast<float>(width) / kReferenceWidth;
    return ratio > 1.5f ? static_cast<int>(ratio + 0.5f) + 1 : 2;
}

bool ZoomBoxFits(int width, int height, int s) {
    return s >= 1 && width >= kZoomBoxSide * s && height >= kZoomBoxSide * s + 1;
}

bool ProfilePlotFits(int width, int height, int s1) {
    return s1 >= 1 && width >= 190 * s1 + 2 && height >= 140 * s1 + 1;
}

}  // namespace starsift
