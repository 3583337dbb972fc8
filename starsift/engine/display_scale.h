#pragma once

namespace starsift {

inline constexpr int kZoomBoxSide = 160;

// Scale of the zoom box and the profile plot on a frame |width| pixels wide: 1, or the
// nearest whole multiple of 640 once the frame is more than 1.5 times that wide.
int ZoomScale(int width);

// Scale of the zoom box with BigView: as many 160-line boxes as fit above the bottom line.
int BigViewScale(int height);

// Thickness of the star marker's arms (its lengths are multiples of it).
int MarkerScale(int width);

// Whether a zoom box of scale s fits a width x height frame.
bool ZoomBoxFits(int width, int height, int s);

// Whether the profile plot of scale s1 fits a width x height frame.
bool ProfilePlotFits(int width, int height, int s1);

}  // namespace starsift
