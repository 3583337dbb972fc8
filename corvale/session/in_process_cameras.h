#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvale/capture/alpaca_frame_grabber.h"
#include "corvale/session/capture_provider.h"
#include "corvale/session/threaded_capture.h"
#include "simulator/sim_observatory.h"

namespace corvale {

// The simulated camera as a live source: one exposure of a frame's length after the other on
// the simulated sky, at the frame rate, in real time.
class SimSkyCapture final : public ThreadedCapture {
public:
    SimSkyCapture(sim::SimObservatory& sky, double framesPerSecond, std::string documentsFolder);
    ~SimSkyCapture() override { Stop(); }

    // Tests and benchmarks: the camera stops delivering (a cable pulled) and comes back.
    void SetDelivering(bool on) { delivering_ = on; }

private:
    bool OpenSource(int& width, int& height, std::string* error) override;
    bool GrabFrame(std::vector<std::uint8_t>& gray, std::int64_t& captureTimeNs) override;

    sim::SimObservatory& sky_;
    std::int64_t nextFrameNs_ = 0;
    std::atomic<bool> delivering_{true};
};

// An Alpaca camera as a video camera: exposures of a frame's length, read as 8-bit gray.
class AlpacaCameraCapture final : public ThreadedCapture {
public:
    AlpacaCameraCapture(std::string host, int port, int deviceNumber, double framesPerSecond,
                        std::string documentsFolder);
    ~AlpacaCameraCapture() override { Stop(); }

private:
    bool OpenSource(int& width, int& height, std::string* error) override;
    bool GrabFrame(std::vector<std::uint8_t>& gray, std::int64_t& captureTimeNs) override;
    void CloseSource() override;

    std::string host_;
    int port_;
    int deviceNumber_;
    std::unique_ptr<AlpacaFrameGrabber> grabber_;
    std::uint64_t faultsSeen_ = 0;
};

// The cameras of this process without a video framework: the simulated camera ("sim:") and the
// Alpaca cameras named by address ("alpaca://host:port/camera/N").
class InProcessCaptureProvider final : public CaptureProvider {
public:
    static constexpr const char* kSimCameraName = "Corvale Simulated Camera";
    static constexpr const char* kSimCameraId = "sim:";

    // `extraCameras`: addresses the setup names that no listing finds (Alpaca cameras).
    explicit InProcessCaptureProvider(std::vector<CameraEntry> extraCameras = {})
        : extra_(std::move(extraCameras)) {}

    std::vector<CameraEntry> ListCameras() override;
    std::unique_ptr<VideoCapture> MakeCapture(const CameraEntry& camera,
                                              const CaptureRequest& request,
                                              std::string* error) override;

private:
    std::vector<CameraEntry> extra_;
};

}  // namespace corvale
