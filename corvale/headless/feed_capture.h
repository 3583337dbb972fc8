#pragma once

#include <functional>
#include <memory>
#include <string>

#include "corvale/headless/sim_video_feed.h"
#include "corvale/session/capture_provider.h"
#include "platform/clock.h"
#include "simulator/sim_camera.h"
#include "simulator/sim_mount.h"

namespace corvale {

// The simulated camera of a virtual-time run as the session's only camera: the frames are
// rendered and analysed when the session reads the engine (SimVideoFeed), so the camera and
// the session share one thread and one virtual clock. The camera can be made to fail as real
// ones do: stop delivering, or vanish with its server until the session connects again.
class FeedCaptureProvider final : public CaptureProvider {
public:
    static constexpr const char* kCameraName = "Corvale Simulated Camera";

    // `scale`: the image scale (arc-seconds per pixel) of the setup in force, taken when the
    // camera options leave it open.
    FeedCaptureProvider(const Clock& clock, const sim::SimMount& mount,
                        sim::SimCameraOptions camera, std::string documentsFolder,
                        std::function<double()> scale);
    ~FeedCaptureProvider() override;

    CameraList ListCameras() override;
    std::unique_ptr<VideoCapture> MakeCapture(const CaptureRequest& request) override;

    // The camera and its feed, once the session made its capture.
    sim::SimCamera* Camera() { return camera_.get(); }
    SimVideoFeed* Feed() { return feed_.get(); }

    // A camera that stops delivering (and starts again) while the pipeline stays up.
    void SetDelivering(bool on);
    // A camera whose server went away: no frames, and no start until it is back; once back,
    // frames come only after the session has started the pipeline again.
    void SetServerUp(bool up);
    bool Delivering() const { return delivering_; }

    int Starts() const { return starts_; }

private:
    class FeedCapture;
    void ApplyDelivery();

    const Clock& clock_;
    const sim::SimMount& mount_;
    sim::SimCameraOptions options_;
    std::string documentsFolder_;
    std::function<double()> scale_;
    std::unique_ptr<sim::SimCamera> camera_;
    std::unique_ptr<SimVideoFeed> feed_;
    bool delivering_ = true;
    bool serverUp_ = true;
    int starts_ = 0;
};

}  // namespace corvale
