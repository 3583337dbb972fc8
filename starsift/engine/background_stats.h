#pragma once

#include "frame_image.h"

namespace starsift {

// Background mean and standard deviation from four border bands of the whole image, every
// second pixel. Works on gray byte, 32-bit integer and float images.
void BorderStats(CFrameImage& image);

// threshold = (k / 4) * bkgSd + bkgMean + 1; lowLevel = bkgMean - bkgSd.
void SetThreshold(CFrameImage& image, int k);

// Background statistics from the border bands of a box (side `box`) around the current star.
void LocalStats(CFrameImage& image, int box = 32);

// The value of the pixel at (column, row) as float, for any of the three element kinds.
float PixelValue(const CFrameImage& image, int column, int row);

}  // namespace starsift
