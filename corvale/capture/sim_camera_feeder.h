#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "corvale/capture/gray_frame_feeder.h"

namespace corvale {

namespace sim {
class SimObservatory;
}

// The simulated camera as a video camera: at its frame rate in real time, each frame is an
// exposure of one frame period on the shared sky that has just ended, read as 8-bit levels
// (1 ADU per level, clipped). A frame that falls more than a period behind is skipped, as a
// camera drops frames nobody took.
class SimCameraFeeder final : public GrayFrameFeeder {
public:
    static constexpr int kGainMin = 1;
    static constexpr int kGainMax = 16;

    explicit SimCameraFeeder(sim::SimObservatory* observatory);

    bool Open(std::string* error) override;
    void Close() override {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    double FramesPerSecond() const override { return framesPerSecond_; }
    Next NextFrame(std::vector<std::uint8_t>& gray) override;
    void Interrupt() override;
    std::string LastError() const override { return {}; }

    ControlRange Exposure() override;
    bool SetExposure(double milliseconds) override;
    ControlRange Gain() override;
    bool SetGain(double value) override;

    std::uint64_t Skipped() const { return skipped_; }

private:
    using SteadyClock = std::chrono::steady_clock;

    sim::SimObservatory* observatory_;
    int width_ = 0;
    int height_ = 0;
    double framesPerSecond_ = 0;
    std::chrono::nanoseconds period_{0};
    SteadyClock::time_point nextDue_;
    std::atomic<int> gain_{1};
    std::atomic<std::uint64_t> skipped_{0};
    std::mutex lock_;
    std::condition_variable wake_;
    bool interrupted_ = false;
};

}  // namespace corvale
