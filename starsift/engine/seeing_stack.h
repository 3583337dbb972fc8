#pragma once

#include "frame_image.h"
#include "star_metrics.h"

namespace starsift {

// The unaligned stack over about two seconds whose width measures the seeing, image motion
// included.
class SeeingStack {
public:
    static constexpr double kPeriodSeconds = 2.0;

    SeeingStack();

    // Adds the current cut-out (its star record and background) at time `now` in seconds.
    // Returns the seeing FWHM in camera pixels when a period completes, 0 when the period was
    // broken off or timed out without a star, and `previous` otherwise.
    float Step(const CFrameImage& slot, double now, int starThresh, float previous);

    const CFrameImage& image() const { return image_; }
    int count() const { return count_; }

private:
    void StartPeriod(const CFrameImage& slot, double now);
    void Accumulate(const CFrameImage& slot, int dx, int dy);
    float FinishPeriod(float slotBackground, int starThresh);
    void MoveIntoImage();

    RadialRings rings_;
    CFrameImage accumulator_;
    CFrameImage image_;
    int count_ = 0;
    double startTime_ = 0.0;
    float startX_ = 0.0f;
    float startY_ = 0.0f;
};

}  // namespace starsift
