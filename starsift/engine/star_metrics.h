#pragma once

#include <array>

#include "frame_image.h"
#include "star_stack.h"

namespace starsift {

inline constexpr int kRingCount = 80;
// Profile FWHM reported for a star wider than the stack, in stack pixels.
inline constexpr float kOverWideFwhm = 152.0f;

// Ring index of every stack pixel by its distance from the cut-out centre, built once.
class RadialRings {
public:
    RadialRings();
    int RingOf(int pixelIndex) const { return ringOf_[static_cast<size_t>(pixelIndex)]; }
    int Count(int ring) const { return count_[static_cast<size_t>(ring)]; }

private:
    std::array<int8_t, kStackPixels> ringOf_{};  // -1: outside every ring
    std::array<int, kRingCount> count_{};
};

using RadialProfile = std::array<float, kRingCount>;

// Border statistics, threshold, peak and the signal above two standard deviations of the
// stack; the flux and noise are then scaled to one camera pixel.
void StackStats(CFrameImage& stack, int starThresh);

// Width of the radial profile at half its height, in stack pixels (0 for an empty image,
// 152 for one wider than the stack). The background becomes the profile minimum unless
// useGivenBackground is set.
float ProfileFwhm(const CFrameImage& image, const RadialRings& rings, float& background,
                  bool useGivenBackground, RadialProfile& profile);

// How far the star reaches from the stack centre before `run` pixels in a row fall below the
// threshold.
int ExtentRadius(const CFrameImage& stack, int run = 2);

// Second-moment FWHM within radius R of the cut-out centre, in stack pixels. Refines the
// stack's star position by the weighted centroid's offset from where the aligned stars are
// expected (the cut-out centre plus the stack's alignment residual).
float GaussFwhm(CFrameImage& stack, int radius, int factor = 5, float alignmentX = 0.0f,
                float alignmentY = 0.0f);

}  // namespace starsift
