#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "corvale/guider/guider_host.h"
#include "corvale/session/live_session.h"
#include "platform/prompt.h"

namespace corvale {

// The guider protocol's view of a live session (real or virtual time): session operations
// underneath, and the session's guide steps, calibration runs and prompts passed on to every
// sink attached. The host becomes the session's guiding event listener while it lives.
class LiveGuiderHost final : public GuiderHost, public GuidingEventListener {
public:
    // A recent frame of the camera in gray levels; false when there is none.
    using FrameSource = std::function<bool(GrayFrameCopy* frame)>;

    // `frames`: none takes the copies the session keeps of its streaming frames.
    explicit LiveGuiderHost(LiveSession& session, FrameSource frames = {});
    ~LiveGuiderHost() override;
    LiveGuiderHost(const LiveGuiderHost&) = delete;
    LiveGuiderHost& operator=(const LiveGuiderHost&) = delete;

    // Sinks hear of events in the order they were added; they must outlive the host or be
    // removed first.
    void AddListener(GuidingEventListener* listener) { listeners_.push_back(listener); }
    void AddAlertSink(GuiderEventSink* sink) { alertSinks_.push_back(sink); }
    void RemoveAlertSink(GuiderEventSink* sink);
    void RemoveListener(GuidingEventListener* listener);

    // A box the session or its window showed.
    void OnPrompt(PromptKind kind, std::string_view text, bool question);

    bool Connected() override;
    bool SetConnected(bool connected, std::string* error) override;
    bool Capturing() override;
    bool StartCapture() override;
    void StopCapture() override;
    std::int64_t FrameCounter() override;
    GuiderStar Star() override;
    bool FindStarIn(const GuiderRect& roi, GuiderStar* star) override;
    bool StarImage(int size, GuiderStarImage* image) override;
    bool Calibrated() override;
    void ClearCalibration() override;
    bool Calibrating() override;
    bool StartCalibration(std::string* error) override;
    GuiderCalibration Calibration() override;
    bool Guiding() override;
    bool StartGuiding(std::string* error) override;
    void StopGuiding() override;
    GuiderPoint GuideTarget() override;
    bool Dither(double amountPx, bool raOnly, GuiderPoint* newLock, GuiderPoint* raDec) override;
    void SetPaused(bool paused, bool full) override;
    double PixelScale() override;
    int GuidePeriodMs() override;
    bool SetGuidePeriodMs(int ms) override;
    GuiderPoint FrameSize() override;
    DecGuideMode DecMode() override;
    void SetDecMode(DecGuideMode mode) override;
    std::string ProfileName() override;
    GuiderSetupSummary SetupSummary() override;

    // GuidingEventListener: passed on.
    void OnGuidingStarted(double targetX, double targetY) override;
    void OnGuidingStopped() override;
    void OnGuideStep(const GuideStepReport& report) override;
    void OnCalibrationStarted() override;
    void OnCalibrationStep(const CalibrationStepReport& report) override;
    void OnCalibrationEnded(bool completed, std::string_view reason) override;

private:
    ScopeGuideState& Guide();

    LiveSession& session_;
    FrameSource frames_;
    bool ownFrames_ = false;
    std::vector<GuidingEventListener*> listeners_;
    std::vector<GuiderEventSink*> alertSinks_;
};

}  // namespace corvale
