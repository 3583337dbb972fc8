/*
 * Measures seeing from star cut-outs summed over a period. The first frame with a star starts the
 * period, and later frames are added shifted by the star's drift since then. When the period has
 * run out, the mean stack is recentred and its profile width is measured. Step is the only entry
 * point; it keeps the accumulator, frame count, start time and start position across calls.
 */
#include "seeing_stack.h"

#include <algorithm>
#include <cmath>

#include "background_stats.h"
#include "star_cutout.h"
#include "star_metrics.h"
#include "star_stack.h"

namespace starsift {
namespace {

// A jump larger than this (stack pixels) between frames breaks the period off.
constexpr double kMaxJump = 0.35 * kStackSide;
// Recentring shifts larger than this many stack pixels are dropped, leaving the stack where it is.
constexpr double kMaxRecentre = 0.4 * kStackSide;

}  // namespace

SeeingStack::SeeingStack() {
    accumulator_.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true);
    image_.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true);
}

float SeeingStack::Step(const CFrameImage& slot, double now, int starThresh, float previous) {
    if (!accumulator_.HasBlock() || !image_.HasBlock() || !slot.HasBlock()) {
        return previous;
    }
    float seeing = previous;
    if (!slot.star.found) {
        // With no star and no period under way, a start time older than the period reports 0
        // seeing.
        if (count_ == 0 && now - startTime_ > kPeriodSeconds) {
            seeing = 0.0f;
        }
        return seeing;
    }
    if (count_ > 0) {
        // Drift from the period's first star position is scaled and truncated toward zero.
        const int dx = static_cast<int>(kMagnification * (slot.star.x - startX_));
        const int dy = static_cast<int>(kMagnification * (slot.star.y - startY_));
        if (std::abs(dx) > kMaxJump || std::abs(dy) > kMaxJump) {
            // A large jump discards the partial stack, and the next frame with a star starts a
            // fresh period.
            count_ = 0;
            return 0.0f;
        }
        Accumulate(slot, dx, dy);
    } else {
        StartPeriod(slot, now);
    }
    ++count_;
    // The period closes on the first frame past its length, so it can overrun by up to one frame
    // interval.
    if (now - startTime_ > kPeriodSeconds) {
        seeing = FinishPeriod(slot.bkgMean, starThresh);
        count_ = 0;
        startTime_ = now;
    }
    return seeing;
}

void SeeingStack::StartPeriod(const CFrameImage& slot, double now) {
    startTime_ = now;
    startX_ = slot.star.x;
    startY_ = slot.star.y;
    accumulator_.star.saturated = slot.star.saturated;
    const int32_t* in = slot.Pixels<int32_t>();
    float* out = accumulator_.Pixels<float>();
    const float background = slot.bkgMean;
    for (int i = 0; i < kStackPixels; ++i) {
        // Background is subtracted and negatives are clipped so only star light adds up.
        // FinishPeriod adds one background back after averaging.
        out[i] = std::max(0.0f, static_cast<float>(in[i]) - background);
    }
}

void SeeingStack::Accumulate(const CFrameImage& slot, int dx, int dy) {
    const int32_t* in = slot.Pixels<int32_t>();
    float* out = accumulator_.Pixels<float>();
    const float background = slot.bkgMean;
    for (int row = 0; row < kStackSide; ++row) {
        const int targetRow = row + dy;
        if (targetRow < 0 || targetRow >= kStackSide) {
            continue;
        }
        for (int column = 0; column < kStackSide; ++column) {
            const int targetColumn = column + dx;
            if (targetColumn < 0 || targetColumn >= kStackSide) {
                continue;
            }
            out[targetRow * kStackSide + targetColumn] +=
                std::max(0.0f, static_cast<float>(in[row * kStackSide + column]) - background);
        }
    }
    // Saturation is sticky: one saturated frame marks the whole period.
    if (slot.star.saturated) {
        accumulator_.star.saturated = true;
    }
}

float SeeingStack::FinishPeriod(float slotBackground, int starThresh) {
    float* pixels = accumulator_.Pixels<float>();
    float peak = 0.0f;
    for (int i = 0; i < kStackPixels; ++i) {
        // E.g. 50 frames summing to 5000 at a pixel with background 20 give 5000 / 50 + 20 = 120.
        pixels[i] = pixels[i] / static_cast<float>(count_) + slotBackground;
        peak = std::max(peak, pixels[i]);
    }
    accumulator_.peak = peak;
    // Border statistics and the threshold must be set before MoveIntoImage, which weights its
    // centroid by the excess over that threshold.
    BorderStats(accumulator_);
    SetThreshold(accumulator_, starThresh);
    MoveIntoImage();
    image_.star.saturated = accumulator_.star.saturated;
    float background = 0.0f;
    RadialProfile profile{};
    return ProfileFwhm(image_, rings_, background, false, profile) / 5.0f;
}

void SeeingStack::MoveIntoImage() {
    const float* in = accumulator_.Pixels<float>();
    const float threshold = accumulator_.threshold;
    double sum = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    for (int row = 0; row < kStackSide; ++row) {
        for (int column = 0; column < kStackSide; ++column) {
            const double w = std::max(0.0f, in[row * kStackSide + column] - threshold);
            sum += w;
            sumX += w * column;
            sumY += w * row;
        }
    }
    double cx = 0.0;
    double cy = 0.0;
    // A total weight below 1 leaves the centroid at 0, 0.
    if (sum >= 1.0) {
        cx = sumX / sum;
        cy = sumY / sum;
    }
    double dx = 80.0 - cx;
    double dy = 80.0 - cy;
    if (std::fabs(dx) > kMaxRecentre || std::fabs(dy) > kMaxRecentre) {
        dx = 0.0;
        dy = 0.0;
    }
    // Shifts truncate toward zero, e.g. a centroid at 77.6 gives dx 2.4 and a shift of 2.
    const int shiftX = static_cast<int>(dx);
    const int shiftY = static_cast<int>(dy);
    float* out = image_.Pixels<float>();
    std::fill(out, out + kStackPixels, 0.0f);
    for (int row = 0; row < kStackSide; ++row) {
        const int targetRow = row + shiftY;
        if (targetRow < 0 || targetRow >= kStackSide) {
            continue;
        }
        for (int column = 0; column < kStackSide; ++column) {
            const int targetColumn = column + shiftX;
            if (targetColumn >= 0 && targetColumn < kStackSide) {
                out[targetRow * kStackSide + targetColumn] += in[row * kStackSide + column];
            }
        }
    }
}

}  // namespace starsift
