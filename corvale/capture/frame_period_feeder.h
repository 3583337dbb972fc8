#pragma once

#include "corvale/capture/gray_frame_feeder.h"

namespace corvale {

// A camera fed as video by taking one exposure of the frame period per frame: its exposure is
// that period and cannot be set.
class FramePeriodFeeder : public GrayFrameFeeder {
public:
    // A rate of zero or less feeds one frame a second.
    explicit FramePeriodFeeder(double framesPerSecond)
        : framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : 1) {}

    double FramesPerSecond() const final { return framesPerSecond_; }

    ControlRange Exposure() final {
        ControlRange range;
        range.available = true;
        range.minimum = range.maximum = range.value = 1000.0 * PeriodSeconds();
        return range;
    }
    bool SetExposure(double /*milliseconds*/) final { return false; }

protected:
    double PeriodSeconds() const { return 1.0 / framesPerSecond_; }

private:
    double framesPerSecond_;
};

}  // namespace corvale
