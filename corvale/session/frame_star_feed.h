#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "corvale/capture/video_capture.h"
#include "corvale/guiding/frame_star_history.h"
#include "platform/clock.h"
#include "starsift/engine/frame_measurement.h"

namespace corvale {

// Turns the engine's per-frame measurements into FrameStar samples on the session clock. Frame
// numbers keep rising across captures: a new pipeline's engine counts from 1 again, so its
// counter is added to the newest number seen before it.
class FrameStarFeed {
public:
    explicit FrameStarFeed(const Clock& clock, std::size_t capacity = 4096)
        : clock_(clock), history_(capacity) {}

    // The streaming thread (or the virtual-time feed), once per analysed frame.
    void Record(const starsift::FrameMeasurement& measurement, std::int64_t frameTimeMs);
    // Before a new capture starts; the old one delivers no more.
    void NewCapture();

    const FrameStarHistory& History() const { return history_; }
    // Hands the capture's measurements to this feed for as long as both exist.
    static VideoCapture::MeasurementSink SinkFor(const std::shared_ptr<FrameStarFeed>& feed);

private:
    const Clock& clock_;
    FrameStarHistory history_;
    std::atomic<std::int64_t> base_{0};
    std::atomic<std::int64_t> newest_{0};
};

}  // namespace corvale
