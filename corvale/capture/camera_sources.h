#pragma once

#include <string>

#include "corvale/capture/camera_selection.h"
#include "corvale/mount/telescope_chooser.h"

namespace corvale {

inline constexpr const char* kSimulatedCameraName = "Simulated camera";
inline constexpr const char* kSimulatedCameraId = "sim:";

// Where cameras are looked for. `network` says which Alpaca servers (discovered and
// configured) and INDI servers are asked; its `simulator` flag is not used here.
struct CameraSources {
    bool videoDevices = true;  // the system's video sources (V4L2)
    bool simulator = true;     // "Simulated camera"
    ChooserSources network;
};

// The cameras, in this order: the system's video sources, the simulated camera, the cameras
// of the Alpaca servers, the cameras of the INDI servers. Sources that do not answer add
// nothing. Blocks for the discovery and INDI waits of `sources.network`.
CameraList ListCameras(const CameraSources& sources);

// The camera for a build: lists the cameras afresh, then chooses among them as SelectCamera
// does, passing over cameras BindCamera refuses. The debug-log lines go to `log`.
CameraChoice ChooseCamera(const CameraSources& sources, const std::string& currentName, bool force,
                          CameraSelector* selector, LogSink* log);

// Whether a listed camera can be opened for capture (its id is one MakeVideoCapture knows and
// a system device still creates its source). Quick: servers are not asked.
bool BindCamera(const CameraEntry& camera);

}  // namespace corvale
