#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvale/capture/video_capture.h"

namespace corvale {

namespace sim {
class SimObservatory;
}

// What a session asks of a camera's pipeline: the setup's size and rate (the camera may give
// the nearest it has), the sky behind the simulated camera, and where the star analysis looks
// for its hot pixel file.
struct CaptureRequest {
    int width = 640;
    int height = 480;
    double framesPerSecond = 30;
    sim::SimObservatory* observatory = nullptr;  // the simulated camera's sky ("sim:")
    double arcsecPerPixel = 1;                   // the setup's image scale
    std::string documentsFolder;                 // "Corvale" inside it holds the hot pixels
};

// The cameras a session can use and their pipelines. The program's provider lists the
// machine's cameras, the simulated camera and the Alpaca and INDI cameras it knows; tests and
// virtual-time runs give their own.
class CaptureProvider {
public:
    virtual ~CaptureProvider() = default;

    // The cameras present now, in the order the user sees them.
    virtual std::vector<CameraEntry> ListCameras() = 0;

    // A pipeline for `camera`, built but not started; null with a reason when there is none.
    virtual std::unique_ptr<VideoCapture> MakeCapture(const CameraEntry& camera,
                                                      const CaptureRequest& request,
                                                      std::string* error) = 0;
};

}  // namespace corvale
