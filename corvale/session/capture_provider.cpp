/*
 * Wraps the capture layer's camera listing, binding and pipeline building, and adds the camera the
 * setup names by address.
 */
#include "corvale/session/capture_provider.h"

#include <algorithm>

namespace corvale {

CameraList SystemCaptureProvider::ListCameras() {
    CameraList list = corvale::ListCameras(sources_);
    if (address_.empty()) {
        return list;
    }
    const bool listed = std::any_of(list.cameras.begin(), list.cameras.end(),
                                    [this](const CameraEntry& c) { return c.id == address_; });
    if (!listed) {
        // Appending the address, as both name and id, makes even a failed listing usable.
        list.status = CameraListStatus::kOk;
        list.cameras.push_back(CameraEntry{address_, address_});
    }
    return list;
}

bool SystemCaptureProvider::Bind(const CameraEntry& camera) {
    // The named address binds without asking the capture layer.
    return camera.id == address_ || BindCamera(camera);
}

std::unique_ptr<VideoCapture> SystemCaptureProvider::MakeCapture(const CaptureRequest& request) {
    return MakeVideoCapture(request);
}

}  // namespace corvale
