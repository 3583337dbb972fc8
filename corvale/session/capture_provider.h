#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvale/capture/camera_selection.h"
#include "corvale/capture/camera_sources.h"
#include "corvale/capture/video_capture.h"
#include "corvale/capture/video_capture_factory.h"

namespace corvale {

// The cameras a session can use and their pipelines. The program's provider lists the
// machine's cameras, the simulated camera and the Alpaca and INDI cameras it knows; a
// virtual-time run gives its own.
class CaptureProvider {
public:
    virtual ~CaptureProvider() = default;

    // The cameras present now, in the order the user sees them.
    virtual CameraList ListCameras() = 0;
    // Whether a listed camera can be opened (a refused one is passed over).
    virtual bool Bind(const CameraEntry& /*camera*/) { return true; }
    // The pipeline for the request's camera, built but not started; never null.
    virtual std::unique_ptr<VideoCapture> MakeCapture(const CaptureRequest& request) = 0;
};

// The program's cameras through the capture layer. A camera the setup names by address
// (alpaca://, indi://, v4l2:, gst:) is offered even when no listing finds it, so a setup can
// name a camera without any discovery on the network.
class SystemCaptureProvider final : public CaptureProvider {
public:
    SystemCaptureProvider(CameraSources sources, std::string cameraAddress)
        : sources_(std::move(sources)), address_(std::move(cameraAddress)) {}

    CameraList ListCameras() override;
    bool Bind(const CameraEntry& camera) override;
    std::unique_ptr<VideoCapture> MakeCapture(const CaptureRequest& request) override;

private:
    CameraSources sources_;
    std::string address_;
};

}  // namespace corvale
