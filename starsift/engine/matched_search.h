#pragma once

#include <cstdint>
#include <vector>

#include "frame_image.h"

namespace starsift {

// Side of the box filter that stands in for a Gaussian of |sigma| pixels: odd, 3 ... 9. A box
// of about 2.8 sigma keeps nine tenths of the matched filter's signal to noise ratio.
int MatchedBoxSide(float sigma);

// Pixels count at most this many background deviations above the background in the box sums:
// a lone hot pixel then stays below any sensible threshold of a box, while the many pixels of
// a star, however bright, still fill the box. Faint stars lie wholly below the cap.
inline constexpr double kPixelCapDeviations = 10.0;

// The gray level at which the box sums clip each pixel.
uint8_t PixelCap(const CFrameImage& gray);

// Star search on the image smoothed with a box of the expected star width, so that the
// threshold applies to the star's summed light rather than to its noisiest pixel. The results
// follow the plain searches: the star's pixel and a score above 0, or no star.
class MatchedStarSearch {
public:
    // Column sums for frames up to |width| pixels wide; the searches then allocate nothing.
    void Reserve(int width);

    // Free search: the box sum must exceed the background by (k / 4) of its own standard
    // deviation. Without such a box the previous position is kept and the value is 0.
    void FindStar(CFrameImage& gray, int k, int boxSide);

    // Search within the lock circle (no threshold); moves the lock position to the star.
    void FindLockedStar(CFrameImage& gray, int& lockX, int& lockY, int radius, int boxSide) const;

private:
    std::vector<uint16_t> columnSums_;
};

}  // namespace starsift
