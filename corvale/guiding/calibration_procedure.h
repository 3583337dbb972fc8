#pragma once

#include <functional>
#include <optional>
#include <string>

#include "corvale/guiding/calibration.h"
#include "corvale/guiding/calibration_check.h"
#include "corvale/guiding/guiding_options.h"
#include "corvale/guiding/return_to_start.h"
#include "corvale/guiding/session_clock.h"
#include "corvale/guiding/session_services.h"
#include "corvale/guiding/session_state.h"
#include "corvale/guiding/star_check.h"
#include "corvale/guiding/star_sample.h"
#include "corvale/setup/setup_data.h"
#include "corvale/setup/setup_session_values.h"

namespace corvale {

// The calibration run: East, back West across the start while measuring, East again to the
// start, then North; a state machine advanced by the 300 ms calibration timer while the
// "Calibrating..." box is open.
class CalibrationProcedure {
public:
    // A run stops when no star has been seen for this long...
    static constexpr double kLostStarSeconds = 5.0;
    // ...or when one leg has not reached its distance in this time.
    static constexpr double kLegSeconds = 180.0;
    static constexpr std::uint32_t kStepPeriodMs = 300;
    // Steps that measure the start before the first leg, when the star goes back afterwards.
    static constexpr int kStartLooks = 16;

    // `startTimer` starts the calibration timer with the session's handler.
    CalibrationProcedure(SessionServices& services, SessionState& state, SessionClock& clock,
                         const GuidingOptions& options, std::function<void()> startTimer,
                         std::function<void(const GuidingAlert&)> raiseAlert);

    // Starts a run (button "FullCalibrate", remote control).
    void FullCalibrate();

    // One calibration timer event.
    void Step();

    // The run's leg distance and return tolerance in pixels for this frame and speed.
    struct Distances {
        double legPx = 0;
        double returnTolerancePx = 0;
    };
    static Distances LegDistances(int frameWidth, int frameHeight, double pixelsPerSecond);

    // What the last run saw of its star and legs.
    const CalibrationEvidence& Evidence() const { return evidence_; }

    // The star is on its way back to where the run started; the run's box stays open until it
    // is back or cannot get back.
    bool Returning() const { return return_.Running(); }
    const ReturnToStart& Return() const { return return_; }
    // Guiding (or centering) takes over from the way back: the run ends now, completed, and
    // its observers hear so before whatever takes over begins.
    void HandOverReturn();
    // Where the next start of guiding puts its target after a run that went back (or was
    // handed over on the way): the starting position, when the star is within `radiusPx` of it
    // (always after a hand-over). Once only.
    std::optional<PixelPoint> TakeStartTarget(const StarSample& star, double radiusPx);
    void ForgetStartTarget() { startTarget_.reset(); }

private:
    // The calibration as it was before a run, for a run that is refused or cancelled.
    struct SavedCalibration {
        float rotation = 0;
        bool viewParity = false;
        float calFactor = 1;
        int calibrationState = 0;
        float calibrationStateRotation = 0;
        float calibrationStateRotatorAngle = 0;
        bool nsReversed = false;
        bool ewReversed = false;
        bool mountCalibrated = false;
        bool runCompleted = false;
        bool westPierSide = false;
        Calibration calibration;
    };

    struct Rates {
        double erate = 0;  // arc-seconds per second of E/W guiding
        double nrate = 0;
        double declination = 0;
    };

    Rates CurrentRates();
    StarSample ReadStar(starsift::IStarsift& engine);
    bool CheckLimits(const StarSample& star, double now, double motionPxPerSecond);
    void SaveCalibration();
    void RestoreCalibration();
    void Refuse(const std::string& cause);
    void UpdateEvidenceCounts();
    void Advance(int mode, int progress, double now);
    void Stop(const std::string& message);
    void StopTimer();
    void SendAxisAngles(starsift::IStarsift& engine);
    void ClearReversal();
    bool CheckEastWestReversal();
    bool CheckNorthSouthReversal();
    void Finish(starsift::IStarsift& engine, const StarSample& lastStar, const Rates& rates,
                double northSeconds);
    void OnBoxClosed(int result);
    bool MeasureStart(const StarSample& star);
    void BeginReturn();
    void StepReturn(starsift::IStarsift& engine);
    void EndReturn();
    double SettleSeconds() const;
    void ReportStep(const StarSample& star, double r);
    std::string StopReason() const;

    SessionServices& services_;
    SessionState& state_;
    SessionClock& clock_;
    const GuidingOptions& options_;
    const GuidingSafetyLimits& limits_;
    std::function<void()> startTimer_;
    std::function<void(const GuidingAlert&)> raiseAlert_;

    double calibRefX_ = 0;
    double calibRefY_ = 0;
    double calibStartX_ = 0;
    double calibStartY_ = 0;
    double ra0_ = 0;
    double dec0_ = 0;
    double legStart_ = 0;    // seconds, when the current mode began
    double lostSince_ = -1;  // seconds, first step without a star; -1 while one is seen
    StarSample lastStar_;    // the last star seen in this run

    int legSteps_ = 0;        // steps reported for the current leg
    std::string stopReason_;  // why the run stopped, for its observers
    double lastStepTime_ = 0;
    StarCheck starCheck_;
    CalibrationEvidence evidence_;
    SavedCalibration saved_;

    int startLooks_ = 0;  // readings of the star where the run began, and their sums
    double startSumX_ = 0;
    double startSumY_ = 0;
    bool kept_ = false;         // this run's calibration is stored
    bool closeAtOnce_ = false;  // the box's consequences run now, not after the step
    bool handedOver_ = false;   // the way back ended because something else took over
    ReturnToStart return_;
    std::optional<PixelPoint> startTarget_;
};

}  // namespace corvale
