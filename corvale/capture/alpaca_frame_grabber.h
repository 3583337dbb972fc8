#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvale/capture/alpaca_camera.h"

namespace corvale {

// An Alpaca camera used as a video camera: on its own thread it takes one exposure of the
// frame's length after the other (full frame, no binning), polls ImageReady from the
// exposure's end on, reads the image and queues it as an 8-bit gray frame (1 ADU per gray level,
// clipped), as a capture thread delivers frames. The consumer takes them on its own thread; when it
// falls behind, the oldest frames are dropped. Failures are kept as a message and the loop retries.
class AlpacaFrameGrabber {
public:
    struct Frame {
        std::uint64_t index = 0;  // counts the frames grabbed, from 0
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> gray;  // packed rows, top-down
    };

    static constexpr std::size_t kQueueLimit = 8;
    static constexpr int kPollMs = 5;

    AlpacaFrameGrabber(std::string host, int port, int deviceNumber, double frameSeconds,
                       AlpacaTimeouts timeouts = {}, std::uint32_t clientId = 2);
    ~AlpacaFrameGrabber();
    AlpacaFrameGrabber(const AlpacaFrameGrabber&) = delete;
    AlpacaFrameGrabber& operator=(const AlpacaFrameGrabber&) = delete;

    // Connects, sets the full frame and reads its size (on the calling thread), then starts
    // grabbing. False with a reason when the camera cannot be used.
    bool Start(std::string* error);
    void Stop();

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The frames delivered since the last call, oldest first.
    std::vector<Frame> Take();
    // Waits up to `timeoutMs` for at least one frame, then takes what is there.
    std::vector<Frame> WaitAndTake(int timeoutMs);

    std::uint64_t Dropped() const { return dropped_; }
    std::string LastError() const;

private:
    void Loop();
    bool GrabOne();
    // Sleeps `ms` unless Stop comes first; false when stopping.
    bool Pause(int ms);
    void Fail(const std::string& why);

    AlpacaCamera camera_;
    double frameSeconds_;
    int width_ = 0;
    int height_ = 0;
    std::uint64_t grabbed_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Frame> frames_;
    std::string lastError_;
    std::thread thread_;
};

}  // namespace corvale
