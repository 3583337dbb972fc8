#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "corvale/capture/alpaca_frame_grabber.h"
#include "corvale/capture/frame_period_feeder.h"

namespace corvale {

// An Alpaca camera as a video camera: one exposure of the frame period per frame, through the
// frame grabber (which retries a failing server on its own). Gain is read and set through a
// second connection of its own, on the event thread. Closing stops the grabber on a thread of
// its own: a hung server holds that thread for its timeouts, not the caller.
class AlpacaCameraFeeder final : public FramePeriodFeeder {
public:
    static constexpr int kWaitMs = 200;

    AlpacaCameraFeeder(std::string host, int port, int deviceNumber, double framesPerSecond);
    ~AlpacaCameraFeeder() override;

    bool Open(std::string* error) override;
    void Close() override;
    int Width() const override;
    int Height() const override;
    Next NextFrame(std::vector<std::uint8_t>& gray) override;
    void Interrupt() override {}
    std::string LastError() const override;

    ControlRange Gain() override;
    bool SetGain(double value) override;

private:
    std::string host_;
    int port_;
    int deviceNumber_;
    std::unique_ptr<AlpacaFrameGrabber> grabber_;
    std::unique_ptr<AlpacaCamera> controls_;
    std::string seenError_;  // feeding thread
    std::thread closing_;
};

}  // namespace corvale
