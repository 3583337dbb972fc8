/*
 * Wraps a LiveSession for the window. Create builds it with this wrapper's own clock and scheduler
 * plus the window's prompt and widgets. The other methods pass through to it, falling back to the
 * setup data where the device has nothing. Once Close has run, RebuildCapture, SetExposure and
 * SetGain refuse without touching the session; a second Close does nothing.
 */
#include "corvale/ui/live_window_session.h"

#include "corvale/guiding/mover/mover_guide_mount.h"

namespace corvale {

std::unique_ptr<LiveWindowSession> LiveWindowSession::Create(const LiveSessionConfig& config,
                                                             const LiveWindowHost& host,
                                                             std::string* error) {
    std::unique_ptr<LiveWindowSession> session(new LiveWindowSession());
    LiveSessionHost live{session->clock_, session->scheduler_, host.prompt};
    live.view = host.view;
    live.calibrationBox = host.calibrationBox;
    live.centeringBox = host.centeringBox;
    live.cameraSelector = host.cameraSelector;
    live.commentPrompt = host.commentPrompt;
    session->live_ = LiveSession::Create(config, live, error);
    // A failed LiveSession::Create leaves live_ empty, and the wrapper returns nothing, so a
    // caller never holds a wrapper without a session.
    if (!session->live_) {
        return nullptr;
    }
    return session;
}

LiveWindowSession::~LiveWindowSession() {
    Close();
}

GuideMount& LiveWindowSession::Mount() {
    return live_->GuideMount();
}

std::string LiveWindowSession::CameraName() const {
    const std::string name = live_->DeviceStatus().cameraName;
    // The name the device reports wins; an empty one falls back to the setup's CameraName.
    return name.empty() ? live_->Setup().Data().CameraName : name;
}

int LiveWindowSession::FrameWidth() const {
    VideoCapture* capture = live_->Capture();
    // Without a capture the width comes from the setup data; FrameHeight below does the same.
    return capture != nullptr ? capture->Width() : live_->Setup().Data().CameraWidth;
}

int LiveWindowSession::FrameHeight() const {
    VideoCapture* capture = live_->Capture();
    return capture != nullptr ? capture->Height() : live_->Setup().Data().CameraHeight;
}

bool LiveWindowSession::RebuildCapture(bool chooseCamera, std::string* error) {
    if (closed_) {
        if (error != nullptr) {
            *error = "the session is closed";
        }
        return false;
    }
    if (live_->ReconnectCamera(chooseCamera)) {
        return true;
    }
    // CameraName supplies the setup's name here when the device reports none.
    if (error != nullptr) {
        *error = "The camera " + CameraName() +
                 " did not start: guiding waits for it, and it is tried again by itself";
    }
    return false;
}

std::optional<CameraExposure> LiveWindowSession::SetExposure(int value) {
    // A closed session yields nullopt, the same as a refused exposure, so callers cannot tell the
    // two apart.
    return closed_ ? std::nullopt : live_->SetCameraExposure(value);
}

bool LiveWindowSession::SetGain(int value) {
    return !closed_ && live_->SetCameraGain(value);
}

void LiveWindowSession::Close() {
    if (closed_) {
        return;
    }
    // closed_ is set before live_->Close(), so any later Close, including the destructor's,
    // returns at once.
    closed_ = true;
    live_->Close();
}

}  // namespace corvale
