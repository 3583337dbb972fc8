#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvale/capture/video_capture.h"
#include "platform/log_sink.h"

namespace corvale {

namespace sim {
class SimObservatory;
}

// What a capture pipeline is built for: the chosen camera and the setup's wishes.
struct CaptureRequest {
    CameraEntry camera;
    int width = 1000;             // CameraWidth: the size the format choice aims at
    int height = 1000;            // CameraHeight
    double framesPerSecond = 10;  // FramesPerSecond
    int lockRadius = 0;           // handed to the new filter with the frame size; 0: left as it is

    // The build's debug-log lines; written only from the thread that calls Start, Stop and
    // the camera controls (the event thread). Null: no lines.
    LogSink* log = nullptr;

    // The sky the "sim:" camera renders; owned by the caller, must outlive the capture.
    sim::SimObservatory* observatory = nullptr;
};

// The capture pipeline for the request's camera; never null. Nothing is built until Start.
// The camera's id says which source feeds it: "v4l2:/dev/videoN", "sim:",
// "alpaca://host:port/camera/N", "indi://host:port/Device", and "gst:<element description>"
// for any GStreamer source (tests, diagnostics).
std::unique_ptr<VideoCapture> MakeVideoCapture(const CaptureRequest& request);

}  // namespace corvale
