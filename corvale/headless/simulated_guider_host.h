#pragma once

#include <vector>

#include "corvale/guider/guider_host.h"
#include "corvale/headless/simulated_session.h"

namespace corvale {

// The guider protocol's view of a simulated session: session operations underneath, and the
// session's guide steps, calibration runs and prompts passed on to every sink attached.
class SimulatedGuiderHost final : public GuiderHost, public GuidingEventListener {
public:
    explicit SimulatedGuiderHost(SimulatedSession& session);
    ~SimulatedGuiderHost() override;
    SimulatedGuiderHost(const SimulatedGuiderHost&) = delete;
    SimulatedGuiderHost& operator=(const SimulatedGuiderHost&) = delete;

    // Sinks hear of events in the order they were added; they must outlive the host or be
    // removed first.
    void AddListener(GuidingEventListener* listener) { listeners_.push_back(listener); }
    void AddAlertSink(GuiderEventSink* sink) { alertSinks_.push_back(sink); }

    bool Connected() override;
    bool SetConnected(bool connected, std::string* error) override;
    bool Capturing() override;
    bool StartCapture() override;
    void StopCapture() override;
    std::int64_t FrameCounter() override;
    GuiderStar Star() override;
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
    SimulatedSession& session_;
    bool capturing_ = false;
    std::vector<GuidingEventListener*> listeners_;
    std::vector<GuiderEventSink*> alertSinks_;
};

}  // namespace corvale
