/*
 * Measures the asymmetry of the stacked star as a weighted first moment of the light above the
 * background. The constructor fills the per-pixel weight tables once, together with the sums of
 * their absolute values over the inner 156 × 156 pixels. Find then only multiplies and sums, and
 * it leaves the finder unchanged, so one instance can be reused for every frame.
 */
#include "coma_vector.h"

#include <algorithm>
#include <cmath>

#include "star_cutout.h"
#include "star_stack.h"

namespace starsift {
namespace {

// Rows and columns 2 to 157 inclusive are used, which leaves a 2-pixel border on the 160-pixel
// side.
constexpr int kFirst = 2;
constexpr int kLast = 157;
constexpr float kLimit = 78.0f;  // half the stack side minus 2

// The square root compresses the weights, so distant pixels weigh less than their distance: an
// offset of -9 gives -3.
float SignedRoot(int offset) {
    const float root = std::sqrt(static_cast<float>(std::abs(offset)));
    return offset < 0 ? -root : root;
}

float Clamp(double v) {
    return static_cast<float>(std::clamp(v, -static_cast<double>(kLimit), double{kLimit}));
}

}  // namespace

ComaFinder::ComaFinder() : weightX_(kStackPixels, 0.0f), weightY_(kStackPixels, 0.0f) {
    for (int row = 0; row < kStackSide; ++row) {
        for (int column = 0; column < kStackSide; ++column) {
            // Offsets are the centre minus the position, so they are positive left of and above
            // the centre.
            const int ox = kStackCentre - column;
            const int oy = kStackCentre - row;
            const float d = std::sqrt(static_cast<float>(ox * ox + oy * oy));
            float fade = 0.0f;
            if (d < 60.0f) {
                fade = 1.0f;
            } else if (d < 70.0f) {
                fade = 1.0f - (d - 60.0f) / 10.0f;
            }
            const size_t i = static_cast<size_t>(row * kStackSide + column);
            weightX_[i] = SignedRoot(ox) * fade;
            weightY_[i] = SignedRoot(oy) * fade;
        }
    }
    for (int row = kFirst; row <= kLast; ++row) {
        for (int column = kFirst; column <= kLast; ++column) {
            const size_t i = static_cast<size_t>(row * kStackSide + column);
            sumAbsX_ += std::fabs(weightX_[i]);
            sumAbsY_ += std::fabs(weightY_[i]);
        }
    }
}

ComaVector ComaFinder::Find(const CFrameImage& stack) const {
    ComaVector coma;
    if (stack.data == nullptr || stack.width != kStackSide || stack.height != kStackSide ||
        stack.pixelType != PixelType::GrayFloat) {
        return coma;
    }
    const float* pixels = stack.Pixels<float>();
    const float background = stack.bkgMean;
    double a = 0.0;
    double b = 0.0;
    for (int row = kFirst; row <= kLast; ++row) {
        for (int column = kFirst; column <= kLast; ++column) {
            const size_t i = static_cast<size_t>(row * kStackSide + column);
            // Only light above the background counts; darker pixels add nothing rather than
            // pulling the vector the other way.
            const double w = std::max(0.0f, pixels[i] - background);
            a += w * weightX_[i];
            b += w * weightY_[i];
        }
    }
    // Negation undoes the centre-minus-position sign, so more light at higher columns gives a
    // positive x. The normalised moment is multiplied by 40 and clamped to ±78, so the vector
    // stays inside the stack. A zero weight sum yields 0.
    coma.x = sumAbsX_ != 0.0 ? Clamp(-a / sumAbsX_ * 40.0) : 0.0f;
    coma.y = sumAbsY_ != 0.0 ? Clamp(-b / sumAbsY_ * 40.0) : 0.0f;
    return coma;
}

}  // namespace starsift
