/*
 * A background thread starts an exposure of frameSeconds_, sleeps until it ends and polls
 * ImageReady. It then downloads the image and queues it as 8-bit gray. frames_ and lastError_ are
 * guarded by lock_ and shared with consumer threads. stopping_ is set under that lock, and
 * changed_ wakes both frame waiters and the loop's pauses. Start configures the camera and starts
 * the thread. Stop joins the thread and only then aborts any exposure still running.
 */
#include "corvale/capture/alpaca_frame_grabber.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace corvale {

namespace {

// Wait after a failed grab before the loop tries again.
constexpr int kRetryMs = 250;
// How long past its end an exposure may take to become ready before it is given up.
constexpr int kReadyMarginMs = 5000;

}  // namespace

AlpacaFrameGrabber::AlpacaFrameGrabber(std::string host, int port, int deviceNumber,
                                       double frameSeconds, AlpacaTimeouts timeouts,
                                       std::uint32_t clientId)
    : camera_(std::move(host), port, deviceNumber, timeouts, clientId),
      frameSeconds_(frameSeconds) {}

AlpacaFrameGrabber::~AlpacaFrameGrabber() {
    Stop();
}

bool AlpacaFrameGrabber::Start(std::string* error) {
    std::string ignored;
    // Callers may pass null; the error text then goes to a local string.
    error = error != nullptr ? error : &ignored;
    // Ends any earlier loop first, so Start may be called again.
    Stop();
    stopping_ = false;
    DriverStatus status = camera_.SetConnected(true);
    const DriverReply<int> width = camera_.CameraXSize();
    const DriverReply<int> height = camera_.CameraYSize();
    // Reports the first failure among connect, width and height, in that order.
    if (!status.Ok() || !width.Ok() || !height.Ok()) {
        *error = !status.Ok()  ? status.Description()
                 : !width.Ok() ? width.status.Description()
                               : height.status.Description();
        return false;
    }
    // Binning 1x1 comes first because the subframe is in binned pixels; 0,0,width,height then
    // covers the full sensor.
    status = camera_.SetBinning(1, 1);
    if (status.Ok()) {
        status = camera_.SetSubframe(0, 0, width.value, height.value);
    }
    if (!status.Ok()) {
        *error = status.Description();
        return false;
    }
    // The size is stored only after every configuration step has succeeded.
    width_ = width.value;
    height_ = height.value;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void AlpacaFrameGrabber::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock so a waiter in Pause or WaitAndTake cannot miss it between testing
        // its predicate and sleeping.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
        // Aborted only after the loop has exited, so it cannot race a StartExposure; the result is
        // ignored.
        camera_.AbortExposure();
    }
}

// Moves every queued frame out and empties the queue under a single lock.
std::vector<AlpacaFrameGrabber::Frame> AlpacaFrameGrabber::Take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Frame> taken(std::make_move_iterator(frames_.begin()),
                             std::make_move_iterator(frames_.end()));
    frames_.clear();
    return taken;
}

std::vector<AlpacaFrameGrabber::Frame> AlpacaFrameGrabber::WaitAndTake(int timeoutMs) {
    {
        std::unique_lock<std::mutex> guard(lock_);
        // Wakes early on a frame or on Stop. Either way Take returns whatever is queued, which may
        // be nothing.
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                          [this] { return !frames_.empty() || stopping_; });
    }
    return Take();
}

std::string AlpacaFrameGrabber::LastError() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastError_;
}

void AlpacaFrameGrabber::Fail(const std::string& why) {
    std::lock_guard<std::mutex> guard(lock_);
    lastError_ = why;
}

bool AlpacaFrameGrabber::Pause(int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    // wait_for returns true once stopping_ is set, so the result is inverted: true means the full
    // time passed.
    return !changed_.wait_for(guard, std::chrono::milliseconds(ms),
                              [this] { return stopping_.load(); });
}

void AlpacaFrameGrabber::Loop() {
    while (!stopping_) {
        // After a successful grab the next exposure starts at once. A failed grab waits kRetryMs
        // first, and the loop ends if Stop comes during that wait.
        if (!GrabOne() && !Pause(kRetryMs)) {
            return;
        }
    }
}

bool AlpacaFrameGrabber::GrabOne() {
    const DriverStatus started = camera_.StartExposure(frameSeconds_, true);
    if (!started.Ok()) {
        Fail(started.Description());
        return false;
    }
    // For 0.1 s this gives 100 ms, so the deadline falls 5100 ms after the exposure started.
    const auto frameMs = static_cast<int>(std::lround(frameSeconds_ * 1000.0));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(frameMs + kReadyMarginMs);
    // Nothing can be ready before the exposure's end; from then on ask every kPollMs.
    if (!Pause(frameMs)) {
        return false;
    }
    for (;;) {
        const DriverReply<bool> ready = camera_.ImageReady();
        if (!ready.Ok()) {
            Fail(ready.status.Description());
            return false;
        }
        if (ready.value) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Fail("The Alpaca camera's exposure did not become ready");
            // The stuck exposure is aborted before the loop retries.
            camera_.AbortExposure();
            return false;
        }
        if (!Pause(kPollMs)) {
            return false;
        }
    }
    DriverReply<AlpacaCameraImage> image = camera_.ImageArray();
    if (!image.Ok()) {
        Fail(image.status.Description());
        return false;
    }
    Frame frame;
    // grabbed_ is touched only by the loop thread, so it needs no lock.
    frame.index = grabbed_++;
    frame.width = image.value.width;
    frame.height = image.value.height;
    // Uses ToGray8's default of 1 ADU per gray level.
    frame.gray = ToGray8(image.value);
    {
        std::lock_guard<std::mutex> guard(lock_);
        frames_.push_back(std::move(frame));
        // A ninth frame pushes out the oldest, and each frame dropped this way is counted in
        // dropped_.
        while (frames_.size() > kQueueLimit) {
            frames_.pop_front();
            ++dropped_;
        }
    }
    // Notified after the lock is released, so woken waiters can take the lock at once.
    changed_.notify_all();
    return true;
}

}  // namespace corvale
