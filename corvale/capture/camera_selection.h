#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvale/capture/video_capture.h"
#include "platform/log_sink.h"

namespace corvale {

// The longest camera name kept; longer names are cut.
inline constexpr std::size_t kCameraNameLimit = 1023;

enum class CameraListStatus {
    kOk,
    kNoAccess,    // the device listing could not be started at all
    kNoCategory,  // the platform has no video sources to list
};

// One listing of the cameras, in the order they are offered.
struct CameraList {
    CameraListStatus status = CameraListStatus::kOk;
    std::vector<CameraEntry> cameras;
};

// The user's pick among several cameras (the "Camera Selector" dialog in the window).
class CameraSelector {
public:
    virtual ~CameraSelector() = default;
    // The chosen line (-1: "OK" with nothing selected); nullopt when cancelled.
    virtual std::optional<int> Choose(const std::vector<std::string>& names) = 0;
};

// Opens a chosen camera far enough to know it can be used; false when it cannot.
using CameraBinder = std::function<bool(const CameraEntry&)>;

// The outcome of a selection. Without a camera the program cannot run: `message` is the text
// to show before it ends with exit status -1.
struct CameraChoice {
    bool ok = false;
    CameraEntry camera;  // its name cut to kCameraNameLimit
    std::string message;
};

inline constexpr std::string_view kCannotAccessMessage =
    "Cannot access video devices.  Make sure camera is connected and Video4Linux or GStreamer "
    "drivers are installed";
inline constexpr std::string_view kCannotEnumerateMessage =
    "Cannot enumerate video devices.  Make sure camera is connected and Video4Linux or "
    "GStreamer drivers are installed";
inline constexpr std::string_view kNoCamerasMessage =
    "No cameras connected.  Make sure camera is connected and Video4Linux or GStreamer drivers "
    "are installed";
inline constexpr std::string_view kCameraNotFoundMessage =
    "Error finding connected camera.  Make sure camera is connected and Video4Linux or "
    "GStreamer drivers are installed";

// Picks the camera for a build: the only one; the one named `currentName` when exactly one
// carries it and the choice is not forced; otherwise the selector's pick (on cancel, the last
// camera with the current name, else the first). A camera the binder refuses is passed over
// and the next one takes its place. Writes the debug-log lines of the choice to `log`.
// A null selector behaves as a cancelled one.
CameraChoice SelectCamera(const CameraList& list, const std::string& currentName, bool force,
                          CameraSelector* selector, const CameraBinder& bind, LogSink* log);

}  // namespace corvale
