#pragma once

#include <memory>
#include <string>

#include "corvale/session/live_session.h"
#include "corvale/ui/qt_scheduler.h"
#include "corvale/ui/window_session.h"
#include "platform/system_clock.h"

namespace corvale {

// What the window lends the live session; everything outlives the session.
struct LiveWindowHost {
    Prompt& prompt;
    SessionView* view = nullptr;
    ProgressBox* calibrationBox = nullptr;
    ProgressBox* centeringBox = nullptr;
    LogCommentPrompt* commentPrompt = nullptr;
    CameraSelector* cameraSelector = nullptr;  // "Choose Camera"; none: counts as cancelled
};

// The window on a live session in real time: the machine's clock, the session's timers on the
// window's event loop, frames from the capture's streaming thread straight to the window's
// sink. The session must be created, driven and closed on the GUI thread.
class LiveWindowSession final : public WindowSession {
public:
    static std::unique_ptr<LiveWindowSession> Create(const LiveSessionConfig& config,
                                                     const LiveWindowHost& host,
                                                     std::string* error);
    ~LiveWindowSession() override;
    LiveWindowSession(const LiveWindowSession&) = delete;
    LiveWindowSession& operator=(const LiveWindowSession&) = delete;

    LiveSession& Live() { return *live_; }

    GuidingSession& Guiding() override { return live_->Guiding(); }
    GuideMount& Mount() override;
    ScopeMover* Mover() override { return &live_->Mover(); }
    SetupModel& Setup() override { return live_->Setup(); }
    EngineAccess& Engine() override { return live_->Engine(); }
    TelemetryHub& Telemetry() override { return live_->Telemetry(); }
    SharedPositionBlock* SharedBlock() override { return live_->SharedBlock(); }
    DebugLog& Log() override { return live_->Log(); }
    const Clock& SessionClock() override { return clock_; }
    Scheduler& SessionScheduler() override { return scheduler_; }
    GuidingAssistant* Assistant() override { return &live_->Assistant(); }
    std::string CameraName() const override;
    int FrameWidth() const override;
    int FrameHeight() const override;
    void SetFrameSink(VideoCapture::FrameSink sink) override { live_->SetFrameSink(sink); }
    bool RebuildCapture(bool chooseCamera, std::string* error) override;
    std::optional<CameraExposure> SetExposure(int value) override;
    bool SetGain(int value) override;
    void Close() override;

private:
    LiveWindowSession() = default;

    SystemClock clock_;
    QtScheduler scheduler_;
    std::unique_ptr<LiveSession> live_;
    bool closed_ = false;
};

}  // namespace corvale
