#pragma once

#include <optional>

namespace corvale {

// The camera's exposure after a change, with the range it reports.
struct CameraExposure {
    int value = 0;
    int min = 0;
    int max = 0;
};

// What remote commands ask of the main window and the camera rather than of the session: the
// GUI implements it; a run without a window has none of it, and those commands are refused.
class RemoteWindow {
public:
    virtual ~RemoteWindow() = default;

    // "Save Image"; false when nothing could be asked of the filter.
    virtual bool SaveImage() { return false; }
    // The camera's exposure and gain; nullopt or false without a camera.
    virtual std::optional<CameraExposure> SetExposure(int /*value*/) { return std::nullopt; }
    virtual bool SetGain(int /*value*/) { return false; }
    // Rebuilds the capture without showing the setup dialog; false without a capture.
    virtual bool ReconnectCamera() { return false; }
    // Closes the main window as if the user did; runs after the command has been answered.
    virtual void RequestClose() {}

    // The check states that follow a remote command.
    virtual void ShowLogging(bool /*on*/) {}
    virtual void ShowNSReversed(bool /*on*/) {}
};

}  // namespace corvale
