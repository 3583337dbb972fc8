#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvale/guiding/calibration_procedure.h"
#include "corvale/guiding/dither.h"
#include "corvale/guiding/frame_star.h"
#include "corvale/guiding/guiding_options.h"
#include "corvale/guiding/runaway_guard.h"
#include "corvale/guiding/seeing_aware_law.h"
#include "corvale/guiding/session_clock.h"
#include "corvale/guiding/session_services.h"
#include "corvale/guiding/session_state.h"
#include "corvale/guiding/star_check.h"
#include "corvale/guiding/star_sample.h"
#include "platform/timer_id.h"

namespace corvale {

// The guiding session of the main window: the timer handler with the session tick, the guide
// step, the periodic step, calibration and centering, and the commands that start and steer
// guiding. Everything runs on the event thread.
class GuidingSession {
public:
    static constexpr std::uint32_t kTickPeriodMs = 500;
    static constexpr std::uint32_t kCenteringPeriodMs = 300;

    explicit GuidingSession(const SessionServices& services,
                            const GuidingOptions& options = GuidingOptions{});
    GuidingSession(const GuidingSession&) = delete;
    GuidingSession& operator=(const GuidingSession&) = delete;

    // Dialog initialisation: the 500 ms session tick starts.
    void StartSessionTick();
    // One timer event of the main window.
    void OnTimer(TimerId id);
    // The capture graph exists (true) or is about to go (false); see TickIdle.
    void SetTickEnabled(bool enabled) { state_.TickEnabled = enabled; }
    bool TickIdle() const { return state_.TickIdle; }

    // Button "GUIDE": toggles guiding (or starts it when a typed target is pending).
    void GuideCommand();
    // Button "GuideXY": guide on the position in the "GuideXY" fields (the setup's GuideX and
    // GuideY, y counted upward as shown); the second form types it first.
    void GuideXYCommand();
    void GuideXYCommand(int typedX, int typedYShown);
    void StartGuiding();
    void StopGuiding();
    void CenterStar();
    void ResetDrift();
    void SetGuideMode(int mode);
    void ToggleLock();

    void Dither();
    void ToggleTimeDither();
    void ResetDitherTimer();
    void ToggleShift();
    // New shift rates (arc-seconds per hour): a running shift changes course, a stopped one
    // keeps them for its next start.
    void ApplyShiftRates(double rateEast, double rateNorth);

    void FullCalibrate() { calibration_.FullCalibrate(); }
    void QuickCalibrate();
    void UsePrevCal();
    void MeridFlip();
    // A new rotator angle (degrees). With the engine present the calibration follows it and
    // the engine gets the new axis angles; without it only the setup value changes.
    void SetRotatorAngle(float degrees);

    // The guide logs were opened (startMs: the counter then) or closed.
    void SetLogging(bool on, std::uint32_t startMs);
    // The guiding part of applying the setup.
    void ApplySetup();
    // The periodic group's "Reset": done at the next ApplySetup.
    void RequestFitReset() { fitResetRequested_ = true; }
    // The capture size became known.
    void SetFrameSize(int width, int height);
    // The main window closes: every timer stops.
    void Close();

    // Guide steps and calibration runs are reported to `listener` (null: to nobody).
    void SetEventListener(GuidingEventListener* listener) { services_.events = listener; }

    SessionState& State() { return state_; }
    const SessionState& State() const { return state_; }
    GuidingOptions& Options() { return options_; }
    // The flags of "GUIDE" datagrams: the calibration state word, 256 during a run.
    int StatusFlags() const;
    double Now() { return clock_.Now(); }
    // The safety events of this session so far (refused calibrations, lost star, runaway).
    const std::vector<GuidingAlert>& Alerts() const { return alerts_; }
    // The checks of the star while guiding, and the runaway guard.
    const StarCheck& GuideStarCheck() const { return guideStarCheck_; }
    const RunawayGuard& Guard() const { return guard_; }
    const CalibrationProcedure& CalibrationRun() const { return calibration_; }
    // The seeing-aware law's state (meaningful while it guides).
    const SeeingAwareLaw& SeeingLaw() const { return seeingLaw_; }

private:
    void RunTimer(TimerId id);
    StarSample ReadStar(starsift::IStarsift& engine);
    // True when the engine counted a frame since `lastCounter` (which then moves on).
    bool NewFrameSince(starsift::IStarsift& engine, std::int64_t& lastCounter);
    double Scale() const;
    ScopeGuideState& Guide() { return services_.mount.GuideState(); }
    SessionView& View() { return *view_; }
    SessionTelemetry& Telemetry() { return *telemetry_; }

    void SessionTick(starsift::IStarsift& engine, const StarSample& star);
    void MeasureFrameRate(starsift::IStarsift& engine);
    void UpdatePositions(double west, double north, TickReadout& readout);
    void FollowResetDrift();
    DriftReadout FitDrift();
    PeriodicReadout FitPeriodic();
    SessionSnapshot Snapshot(const StarSample& star, double now, double s) const;
    StarSample ScreenGuideStar(starsift::IStarsift& engine, const StarSample& star);
    void RaiseAlert(GuidingAlertKind kind, const std::string& text);
    void StopForSafety(GuidingAlertKind kind, const std::string& text);
    double GuardFloorPx() const;
    void GuideStep(const StarSample& star);
    void ReportGuideStep(const StarSample& star, double s, double now,
                         const CorrectionResult& sent);
    void PeriodicStep();
    // The seeing-aware law (session_seeing.cpp): what this guide step measured, and its
    // correction.
    void ObserveForSeeingLaw(const StarSample& star, double now);
    CorrectionResult SeeingLawCorrection(const CorrectionContext& context);
    // The error (West, North pixels) the seeing-aware law sees: what the runaway guard watches
    // with it, since one noisy reading would trip the guard between its sparse corrections.
    PixelPoint SeeingLawErrorPx(double now) const;
    void CenteringStep(const StarSample& star);

    int StackLength() const;
    void SendStacking(starsift::IStarsift& engine);
    std::uint32_t GuidePeriodMs(double fraction) const;
    void ArmGuideTimer();
    void ShowTarget(double x, double y);
    void TakeNewTarget(float x, float y);

    SessionServices services_;
    GuidingOptions options_;
    SessionClock clock_;
    SessionState state_;
    NormalDeviates deviates_;
    CalibrationProcedure calibration_;
    SessionView nullView_;
    SessionTelemetry nullTelemetry_;
    SessionView* view_;
    SessionTelemetry* telemetry_;
    bool fitResetRequested_ = false;
    GuideErrorArcsec lastGuideError_;
    StarCheck guideStarCheck_;
    RunawayGuard guard_;
    std::vector<GuidingAlert> alerts_;
    std::int64_t tickFrameCounter_ = -1;   // engine frame counter at the last session tick
    std::int64_t guideFrameCounter_ = -1;  // and at the last guide step
    bool frameMissing_ = false;            // the reading of this event is no new frame
    SeeingAwareLaw seeingLaw_;
    bool seeingLawRunning_ = false;    // it took the previous guide step of this run
    std::int64_t lastFrameStar_ = -1;  // the newest frame it has read
    std::vector<FrameStar> frameStars_;
    std::vector<SeeingFrame> seeingFrames_;
};

}  // namespace corvale
