/*
 * Paces simulated exposures in real time. Open reads the sensor size and frame rate from the
 * observatory and sets the first deadline one period ahead. NextFrame waits on wake_ until that
 * deadline or an Interrupt, then exposes the period that just ended and clips its ADUs to bytes.
 * interrupted_ is shared under lock_ by Interrupt and NextFrame; Open clears it so a reopened
 * feeder runs again.
 */
#include "corvale/capture/sim_camera_feeder.h"

#include <algorithm>
#include <cmath>

#include "simulator/sim_observatory.h"

namespace corvale {

SimCameraFeeder::SimCameraFeeder(sim::SimObservatory* observatory) : observatory_(observatory) {}

bool SimCameraFeeder::Open(std::string* error) {
    if (observatory_ == nullptr) {
        *error = "the simulated camera has no sky to look at";
        return false;
    }
    const sim::SimCameraOptions& camera = observatory_->Options().camera;
    width_ = observatory_->Sensor().width;
    height_ = observatory_->Sensor().height;
    framesPerSecond_ = camera.framesPerSecond;
    // Written as !(x > 0) so that a NaN rate is rejected too.
    if (width_ <= 0 || height_ <= 0 || !(framesPerSecond_ > 0)) {
        *error = "the simulated camera has no frame size or rate";
        return false;
    }
    // For example, 25 frames per second gives 40,000,000 ns.
    period_ = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / framesPerSecond_));
    {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = false;
    }
    nextDue_ = SteadyClock::now() + period_;
    return true;
}

void SimCameraFeeder::Interrupt() {
    std::lock_guard<std::mutex> guard(lock_);
    interrupted_ = true;
    wake_.notify_all();
}

GrayFrameFeeder::Next SimCameraFeeder::NextFrame(std::vector<std::uint8_t>& gray) {
    {
        std::unique_lock<std::mutex> guard(lock_);
        // With a predicate, wait_until returns true only when interrupted. Reaching the deadline
        // gives false and a frame.
        if (wake_.wait_until(guard, nextDue_, [this] { return interrupted_; })) {
            return Next::kNone;
        }
    }
    const auto now = SteadyClock::now();
    nextDue_ += period_;
    // Example with a 40 ms period: the deadline was 100, now is 250. The next deadline of 140 is
    // behind, so behind = 110/40 + 1 = 3, skipped_ grows by 3, and the deadline becomes 260.
    if (nextDue_ < now) {
        const auto behind = (now - nextDue_) / period_ + 1;
        skipped_ += static_cast<std::uint64_t>(behind);
        nextDue_ += behind * period_;
    }

    // Floored at 1 ms so that very high rates, such as 2000 fps (0 ms when truncated), still
    // expose something.
    const std::int64_t periodMs = std::max<std::int64_t>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(period_).count());
    sim::SimExposureSettings settings;
    // The exposure window ends at the observatory's current process-clock time.
    settings.startMs = observatory_->GetClock().ProcessClockMs() - periodMs;
    settings.durationMs = periodMs;
    settings.numX = width_;
    settings.numY = height_;
    settings.gain = gain_;
    const sim::SimExposureImage image = observatory_->Expose(settings);
    gray.resize(image.adu.size());
    std::transform(image.adu.begin(), image.adu.end(), gray.begin(), [](std::int32_t adu) {
        // Negative ADUs become 0, and anything above 255 becomes 255.
        return static_cast<std::uint8_t>(std::clamp(adu, 0, 255));
    });
    return Next::kFrame;
}

ControlRange SimCameraFeeder::Exposure() {
    ControlRange range;
    // The exposure is fixed at one period, so minimum, maximum and value are all equal: 25 fps
    // gives 40 ms.
    range.available = framesPerSecond_ > 0;
    range.minimum = range.maximum = range.value =
        framesPerSecond_ > 0 ? 1000.0 / framesPerSecond_ : 0;
    return range;
}

bool SimCameraFeeder::SetExposure(double /*milliseconds*/) {
    return false;  // always one frame period
}

ControlRange SimCameraFeeder::Gain() {
    ControlRange range;
    range.available = true;
    range.minimum = kGainMin;
    range.maximum = kGainMax;
    range.value = gain_;
    return range;
}

bool SimCameraFeeder::SetGain(double value) {
    if (!std::isfinite(value)) {
        return false;
    }
    // The value is clamped, then rounded: 3.6 gives 4, and 40 gives 16.
    gain_ = static_cast<int>(std::lround(std::clamp(value, double{kGainMin}, double{kGainMax})));
    return true;
}

}  // namespace corvale
