/*
 * Builds the video capture pipeline for a CaptureRequest. MakeVideoCapture always wraps a
 * GstVideoCapture and hands it a frame feeder chosen from the camera id. The simulated id gets a
 * feeder that renders the request's observatory. Alpaca and INDI addresses get network feeders
 * paced at the requested frame rate. Any other id gets a null feeder.
 */
#include "corvale/capture/video_capture_factory.h"

#include "corvale/capture/alpaca_camera_feeder.h"
#include "corvale/capture/camera_address.h"
#include "corvale/capture/camera_sources.h"
#include "corvale/capture/gst_video_capture.h"
#include "corvale/capture/indi_camera_feeder.h"
#include "corvale/capture/sim_camera_feeder.h"

namespace corvale {

namespace {

std::unique_ptr<GrayFrameFeeder> FeederFor(const CaptureRequest& request) {
    const std::string& id = request.camera.id;
    if (id == kSimulatedCameraId) {
        return std::make_unique<SimCameraFeeder>(request.observatory);
    }
    // The parse error text is dropped: an id that does not parse just gets no feeder.
    std::string ignored;
    const auto address = ParseCameraAddress(id, &ignored);
    if (!address) {
        return nullptr;
    }
    if (address->kind == DriverKind::kAlpaca) {
        return std::make_unique<AlpacaCameraFeeder>(address->host, address->port,
                                                    address->deviceNumber, request.framesPerSecond);
    }
    if (address->kind == DriverKind::kIndi) {
        return std::make_unique<IndiCameraFeeder>(address->host, address->port, address->deviceName,
                                                  request.framesPerSecond);
    }
    // A parsed address of any other driver kind also gets no feeder; the capture is still built.
    return nullptr;
}

}  // namespace

std::unique_ptr<VideoCapture> MakeVideoCapture(const CaptureRequest& request) {
    return std::make_unique<GstVideoCapture>(request, FeederFor(request));
}

}  // namespace corvale
