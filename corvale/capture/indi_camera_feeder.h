#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvale/capture/frame_period_feeder.h"

namespace corvale {

class IndiCcdClient;

// An INDI camera as a video camera: one exposure of the frame period per frame (CCD_EXPOSURE),
// the image received as a FITS BLOB and decoded to 8-bit gray. A lost server connection is
// reported as the camera gone; Start of the capture connects again.
class IndiCameraFeeder final : public FramePeriodFeeder {
public:
    static constexpr int kConnectMs = 1000;  // the server answers at once when it is there
    static constexpr int kDeviceMs = 3000;   // the camera connecting and defining its frame
    static constexpr int kWaitMs = 200;
    static constexpr int kImageTimeoutMs = 15000;  // beyond the exposure

    IndiCameraFeeder(std::string host, int port, std::string device, double framesPerSecond);
    ~IndiCameraFeeder() override;

    bool Open(std::string* error) override;
    void Close() override;
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    Next NextFrame(std::vector<std::uint8_t>& gray) override;
    void Interrupt() override;
    std::string LastError() const override;

    ControlRange Gain() override;
    bool SetGain(double value) override;

private:
    std::string host_;
    int port_;
    std::string device_;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<IndiCcdClient> client_;
    bool exposing_ = false;  // feeding thread
    std::string failure_;    // feeding thread, which alone asks LastError
    std::chrono::steady_clock::time_point exposureStart_;
};

}  // namespace corvale
