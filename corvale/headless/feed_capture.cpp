/*
 * Gives the session capture objects that front one simulated camera and its analysing feed. Both
 * are built on the first MakeCapture and then shared by every capture. A capture's Start refuses
 * while the server is down, counts the start, skips frames already due and turns delivery back on.
 * Engine exposes the feed only while running. With delivery off, ApplyDelivery installs a frame
 * source that renders and discards due frames, and with delivery on it clears that source.
 * SetServerUp(false) also stops delivery, so frames resume only after a new Start.
 */
#include "corvale/headless/feed_capture.h"

#include <cmath>

namespace corvale {

class FeedCaptureProvider::FeedCapture final : public VideoCapture {
public:
    explicit FeedCapture(FeedCaptureProvider& owner) : owner_(owner) {}

    bool Start(std::string* error) override {
        if (!owner_.serverUp_) {
            if (error != nullptr) {
                *error = "the camera does not answer";
            }
            return false;
        }
        ++owner_.starts_;
        // Frames that fell due while no pipeline ran were never taken.
        owner_.camera_->SkipFramesBefore(owner_.clock_.ProcessClockMs());
        owner_.delivering_ = true;
        // Start always restores delivery, so a camera set not to deliver recovers on restart.
        owner_.ApplyDelivery();
        running_ = true;
        // The analysed count at start is the zero point, so framesDelivered counts only this run's
        // frames.
        base_ = owner_.feed_->FramesAnalysed();
        return true;
    }
    void Stop() override {
        running_ = false;
        // Only the measurement sink is detached; camera, feed and delivery state stay as they are.
        owner_.feed_->SetMeasurementSink(nullptr);
    }
    starsift::IStarsift* Engine() override { return running_ ? owner_.feed_.get() : nullptr; }
    int Width() const override { return owner_.camera_->Width(); }
    int Height() const override { return owner_.camera_->Height(); }
    double FrameRate() const override { return owner_.camera_->Options().framesPerSecond; }
    CaptureHealth Health() const override {
        CaptureHealth health;
        health.running = running_;
        if (running_) {
            owner_.feed_->CatchUp();
        }
        health.framesDelivered = static_cast<std::uint64_t>(owner_.feed_->FramesAnalysed() - base_);
        return health;
    }
    // Frames are not passed on; only measurements reach the session.
    void SetFrameSink(FrameSink) override {}
    void SetMeasurementSink(MeasurementSink sink) override {
        owner_.feed_->SetMeasurementSink(std::move(sink));
    }
    // The simulated camera has no exposure or gain control: empty ranges, and the setters report
    // failure.
    ControlRange Exposure() override { return {}; }
    bool SetExposure(double) override { return false; }
    ControlRange Gain() override { return {}; }
    bool SetGain(double) override { return false; }

private:
    FeedCaptureProvider& owner_;
    bool running_ = false;
    std::int64_t base_ = 0;
};

FeedCaptureProvider::FeedCaptureProvider(const Clock& clock, const sim::SimMount& mount,
                                         sim::SimCameraOptions camera, std::string documentsFolder,
                                         std::function<double()> scale)
    : clock_(clock),
      mount_(mount),
      options_(std::move(camera)),
      documentsFolder_(std::move(documentsFolder)),
      scale_(std::move(scale)) {}

FeedCaptureProvider::~FeedCaptureProvider() = default;

CameraList FeedCaptureProvider::ListCameras() {
    CameraList list;
    list.cameras.push_back(CameraEntry{kCameraName, "sim:"});
    return list;
}

std::unique_ptr<VideoCapture> FeedCaptureProvider::MakeCapture(const CaptureRequest&) {
    // Camera and feed are made once; later calls reuse them, and the request is not looked at.
    if (!camera_) {
        sim::SimCameraOptions options = options_;
        // A NaN scale in the options means it is left open; without a scale callback it stays NaN.
        if (std::isnan(options.arcsecPerPixel) && scale_) {
            options.arcsecPerPixel = scale_();
        }
        camera_ = std::make_unique<sim::SimCamera>(clock_, mount_, options);
        // The feed is built on *camera_, and camera_ is declared before feed_, so the feed is
        // destroyed first.
        feed_ = std::make_unique<SimVideoFeed>(clock_, *camera_, documentsFolder_);
    }
    return std::make_unique<FeedCapture>(*this);
}

void FeedCaptureProvider::SetDelivering(bool on) {
    delivering_ = on;
    ApplyDelivery();
}

void FeedCaptureProvider::SetServerUp(bool up) {
    serverUp_ = up;
    // Coming back up does not restore delivery; that waits for the next Start.
    if (!up) {
        SetDelivering(false);
    }
}

// A camera that delivers nothing still lets time pass: the frames that fall due are
// rendered and thrown away, so that none of them turns up later as if just taken.
void FeedCaptureProvider::ApplyDelivery() {
    // Before the first capture there is no feed to change; the flag alone is kept.
    if (!feed_) {
        return;
    }
    if (delivering_) {
        feed_->SetFrameSource(nullptr);
        return;
    }
    sim::SimCamera* camera = camera_.get();
    const Clock* clock = &clock_;
    // The lambda holds raw pointers, valid while this provider lives, and reports no frame on
    // every call.
    feed_->SetFrameSource([camera, clock](std::vector<std::uint8_t>& gray) {
        // Renders until the next frame's due time is later than the clock, so no stale frame
        // remains.
        while (camera->NextFrameTimeMs() <= clock->ProcessClockMs()) {
            camera->RenderNextFrame(gray);
        }
        return false;
    });
}

}  // namespace corvale
