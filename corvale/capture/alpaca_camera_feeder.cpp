/*
 * Adapts AlpacaFrameGrabber to FramePeriodFeeder, with one exposure per frame period. Open builds
 * and starts a fresh grabber, NextFrame waits up to kWaitMs for queued frames and keeps only the
 * newest, and Close passes the grabber to a background thread to stop. Gain goes through a
 * separate AlpacaCamera, created on first use with its own client id.
 */
#include "corvale/capture/alpaca_camera_feeder.h"

#include <algorithm>
#include <cmath>

namespace corvale {

namespace {

// Client id of the gain connection; the grabber's camera uses its default id 2.
constexpr std::uint32_t kControlClientId = 3;

// A server that is there answers a connection at once; an absent one must not hold the
// caller long.
AlpacaTimeouts Timeouts() {
    // Only the connect timeout is shortened, to 500 ms; the read timeouts keep their defaults.
    AlpacaTimeouts timeouts;
    timeouts.connectMs = 500;
    return timeouts;
}

}  // namespace

AlpacaCameraFeeder::AlpacaCameraFeeder(std::string host, int port, int deviceNumber,
                                       double framesPerSecond)
    : FramePeriodFeeder(framesPerSecond),
      host_(std::move(host)),
      port_(port),
      deviceNumber_(deviceNumber) {}

AlpacaCameraFeeder::~AlpacaCameraFeeder() {
    Close();
    if (closing_.joinable()) {
        closing_.join();
    }
}

bool AlpacaCameraFeeder::Open(std::string* error) {
    // A new grabber on every Open, exposing for one frame period per frame.
    grabber_ = std::make_unique<AlpacaFrameGrabber>(host_, port_, deviceNumber_, PeriodSeconds(),
                                                    Timeouts());
    // Cleared so that an error repeated from an earlier session is reported again.
    seenError_.clear();
    if (!grabber_->Start(error)) {
        // Dropping the grabber on failure makes Width and Height report 0.
        grabber_.reset();
        return false;
    }
    return true;
}

void AlpacaCameraFeeder::Close() {
    if (grabber_) {
        // Only one grabber winds down at a time; a second close within a server's timeouts
        // waits for the first.
        if (closing_.joinable()) {
            closing_.join();
        }
        // The lambda takes ownership of the grabber, so grabber_ is null at once and Stop runs off
        // the caller's thread.
        closing_ = std::thread([grabber = std::move(grabber_)] { grabber->Stop(); });
    }
    // The gain connection is dropped too; the next Gain call reconnects.
    controls_.reset();
}

int AlpacaCameraFeeder::Width() const {
    return grabber_ ? grabber_->Width() : 0;
}

int AlpacaCameraFeeder::Height() const {
    return grabber_ ? grabber_->Height() : 0;
}

GrayFrameFeeder::Next AlpacaCameraFeeder::NextFrame(std::vector<std::uint8_t>& gray) {
    std::vector<AlpacaFrameGrabber::Frame> frames = grabber_->WaitAndTake(kWaitMs);
    if (frames.empty()) {
        const std::string why = grabber_->LastError();
        // Each distinct error is reported once as kFailed. The same text again gives kNone until a
        // frame arrives or the text changes.
        if (!why.empty() && why != seenError_) {
            seenError_ = why;
            return Next::kFailed;
        }
        return Next::kNone;
    }
    seenError_.clear();
    // Only the newest frame is worth showing.
    gray = std::move(frames.back().gray);
    return Next::kFrame;
}

std::string AlpacaCameraFeeder::LastError() const {
    return grabber_ ? grabber_->LastError() : std::string();
}

ControlRange AlpacaCameraFeeder::Gain() {
    ControlRange range;
    if (!controls_) {
        controls_ = std::make_unique<AlpacaCamera>(host_, port_, deviceNumber_, Timeouts(),
                                                   kControlClientId);
    }
    const auto gain = controls_->Gain();
    const auto low = controls_->GainMin();
    const auto high = controls_->GainMax();
    if (gain.Ok() && low.Ok() && high.Ok()) {
        range.available = true;
        range.value = gain.value;
        range.minimum = low.value;
        range.maximum = high.value;
    }
    return range;
}

bool AlpacaCameraFeeder::SetGain(double value) {
    // Reads the range again on every call. The value is clamped into range, then rounded: 350.6
    // with range 0..300 sets 300.
    const ControlRange range = Gain();
    if (!range.available || !std::isfinite(value)) {
        return false;
    }
    const double clamped = std::clamp(value, range.minimum, range.maximum);
    return controls_->SetGain(static_cast<int>(std::lround(clamped))).Ok();
}

}  // namespace corvale
