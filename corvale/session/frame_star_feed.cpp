/*
 * Converts analysed-frame measurements into FrameStar samples in a bounded history, continuing
 * frame numbers across captures through two atomic counters.
 */
#include "corvale/session/frame_star_feed.h"

#include <memory>

namespace corvale {

void FrameStarFeed::Record(const starsift::FrameMeasurement& m, std::int64_t frameTimeMs) {
    // A frame without its own time is stamped with the session clock when it is recorded.
    const std::int64_t ms =
        frameTimeMs == VideoCapture::kNoFrameTime ? clock_.ProcessClockMs() : frameTimeMs;
    FrameStar star;
    // Example: NewCapture when the newest frame was 120 sets base to 120, so counter 1 is recorded
    // as 121.
    star.frame = base_.load() + m.frameCounter;
    star.time = static_cast<double>(ms) / 1000.0;
    star.found = m.frameFound != 0;
    if (star.found) {
        star.x = m.frameX;
        star.y = m.frameY;
        star.flux = m.frameFlux;
        star.fwhm = m.frameFwhm;
    }
    newest_.store(star.frame);
    history_.Push(star);
}

void FrameStarFeed::NewCapture() {
    base_.store(newest_.load());
}

VideoCapture::MeasurementSink FrameStarFeed::SinkFor(const std::shared_ptr<FrameStarFeed>& feed) {
    // The sink holds the feed weakly: once the feed is gone, the capture's later measurements are
    // dropped.
    std::weak_ptr<FrameStarFeed> target = feed;
    return [target](const starsift::FrameMeasurement& m, std::int64_t frameTimeMs) {
        if (const auto owner = target.lock()) {
            owner->Record(m, frameTimeMs);
        }
    };
}

}  // namespace corvale
