#pragma once

#include "frame_image.h"

namespace starsift {

// Free search over the whole gray image: the candidate with the best 3 x 3 weighted score.
// Without a candidate the previous position is kept and the value is 0.
void FindStar(CFrameImage& gray);

// Search within the lock circle, no threshold; moves the lock position to the star found.
void FindLockedStar(CFrameImage& gray, int& lockX, int& lockY, int radius);

// Centroid of the pixels above the threshold in a box of side `box` around the star: the
// frame's final position, flux and found flag.
void RegionCentroid(CFrameImage& gray, int box);

}  // namespace starsift
