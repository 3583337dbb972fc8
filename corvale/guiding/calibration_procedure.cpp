/*
 * Runs a calibration as a timer-driven state machine on state_.CalibMode, one Step per tick. Mode
 * 1 fixes the reference (after averaging start readings when a return is wanted) and moves East.
 * Mode 2 waits for 0.75 d and turns West, and mode 3 waits to come back within 0.5 d, then starts
 * the measured West leg. Mode 4 ends that leg and sets the West vector, mode 5 returns along it,
 * and mode 6 runs a short North leg after which Finish checks all evidence and writes the
 * calibration. FullCalibrate snapshots setup and calibration so that Refuse, Stop or a cancel can
 * put them back. Every box close ends in OnBoxClosed; after a completed run, ReturnToStart can
 * drive the star back, or HandOverReturn can pass the start to TakeStartTarget.
 */
#include "corvale/guiding/calibration_procedure.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "corvale/guiding/calibration_setup.h"
#include "corvale/setup/calibration_state.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

constexpr const char* kCalFactorWarning =
    "The Calibration Factor is far from 1.0.\nPlease confirm the guide rate settings and focal "
    "length are correct.\nYou may continue with this value, or manually enter the value 1.0 if "
    "you think it is correct.";

// Hours of right ascension moved, the short way round through 0 h.
double RightAscensionChange(double from, double to) {
    // std::remainder gives a value between -12 and 12, so going from 23.9 h to 0.1 h counts as
    // +0.2 h rather than -23.8 h.
    return std::remainder(to - from, 24.0);
}

}  // namespace

// Both limits_ and starCheck_ are built from options.Safety; FullCalibrate rebuilds starCheck_
// from limits_ for each run.
CalibrationProcedure::CalibrationProcedure(SessionServices& services, SessionState& state,
                                           SessionClock& clock, const GuidingOptions& options,
                                           std::function<void()> startTimer,
                                           std::function<void(const GuidingAlert&)> raiseAlert)
    : services_(services),
      state_(state),
      clock_(clock),
      options_(options),
      limits_(options.Safety),
      startTimer_(std::move(startTimer)),
      raiseAlert_(std::move(raiseAlert)),
      starCheck_(options.Safety) {}

CalibrationProcedure::Distances CalibrationProcedure::LegDistances(int frameWidth, int frameHeight,
                                                                   double pixelsPerSecond) {
    // Integer halving, then the distance is clamped. At 640x480, half is 240, so d starts at 168;
    // at 4 px/s that is 42 s, so d becomes 80. The floor of 24 and the cap of 168 then leave 80,
    // and the return tolerance is 60. At 0.5 px/s the 20-s limit gives 10 px, which the floor
    // raises to 24.
    const double half = std::min(frameWidth, frameHeight) / 2;
    double d = 0.7 * half;
    // At most 20 s of motion; a speed of 0 sets no such limit.
    if (pixelsPerSecond > 0.0 && d / pixelsPerSecond > 20.0) {
        d = 20.0 * pixelsPerSecond;
    }
    if (0.1 * half > d) {
        d = 0.1 * half;
    }
    if (d > 0.7 * half) {
        d = 0.7 * half;
    }
    return Distances{d, 0.25 * half};
}

CalibrationProcedure::Rates CalibrationProcedure::CurrentRates() {
    SetupData& setup = services_.setup.Data();
    Rates rates;
    rates.declination = services_.mount.ReadDeclination(setup.Declination);
    // Arcsec per second: the RA rate fraction × cos(declination) × 15, e.g. 0.5 at 60 degrees
    // gives 3.75; the Dec rate has no declination factor.
    rates.erate = setup.RARate * std::cos(rates.declination * kDegToRad) * 15.0;
    rates.nrate = setup.DecRate * 15.0;
    return rates;
}

StarSample CalibrationProcedure::ReadStar(starsift::IStarsift& engine) {
    StarSample star;
    engine.GetStar(&star.x, &star.y, &star.background, &star.fwhm, &star.intensity);
    engine.GetStarQuality(&star.seeing, &star.totalIntensity, &star.gaussFwhm, &star.saturated,
                          &star.signalToNoise, &star.signalPixels, &star.backgroundDeviation);
    return star;
}

// Snapshots exactly what RestoreCalibration puts back, including a full copy of the Calibration.
void CalibrationProcedure::SaveCalibration() {
    const SetupData& setup = services_.setup.Data();
    const SetupSessionValues& session = services_.setup.Session();
    saved_.rotation = setup.Rotation;
    saved_.viewParity = setup.ViewParity;
    saved_.calFactor = setup.CalFactor;
    saved_.calibrationState = setup.CalibrationState;
    saved_.calibrationStateRotation = setup.CalibrationStateRotation;
    saved_.calibrationStateRotatorAngle = setup.CalibrationStateRotatorAngle;
    saved_.nsReversed = setup.NSReversed;
    saved_.ewReversed = setup.EWReversed;
    saved_.mountCalibrated = session.MountCalibrated;
    saved_.runCompleted = session.CalibrationRunCompleted;
    saved_.westPierSide = session.WestPierSide;
    saved_.calibration = services_.mount.GuideState().calibration;
}

// A run that did not complete leaves nothing of itself behind: half a calibration (cleared
// reversal flags, a new West vector with the old parity) would guide the wrong way.
void CalibrationProcedure::RestoreCalibration() {
    SetupModel& model = services_.setup;
    SetupData& setup = model.Data();
    SetupSessionValues& session = model.Session();
    setup.Rotation = saved_.rotation;
    setup.ViewParity = saved_.viewParity;
    setup.CalFactor = saved_.calFactor;
    setup.CalibrationState = saved_.calibrationState;
    setup.CalibrationStateRotation = saved_.calibrationStateRotation;
    setup.CalibrationStateRotatorAngle = saved_.calibrationStateRotatorAngle;
    setup.NSReversed = saved_.nsReversed;
    setup.EWReversed = saved_.ewReversed;
    session.MountCalibrated = saved_.mountCalibrated;
    session.CalibrationRunCompleted = saved_.runCompleted;
    session.WestPierSide = saved_.westPierSide;
    Calibration& calibration = services_.mount.GuideState().calibration;
    // The target, shift and frame may have moved on; only the calibration itself goes back.
    Calibration restored = saved_.calibration;
    restored.GuideTargetX = calibration.GuideTargetX;
    restored.GuideTargetY = calibration.GuideTargetY;
    calibration = restored;
    model.Calculate();
    calibration.NSReversed = setup.NSReversed;
    calibration.EWReversed = setup.EWReversed;
    EngineLease engine(services_.engine);
    // Without an engine the axis angles are not sent.
    if (engine) {
        engine->SetAxisAngles(calibration.WAngle, calibration.NAngle);
    }
}

void CalibrationProcedure::Refuse(const std::string& cause) {
    // Mode 0 is set before RestoreCalibration and the box close, so OnBoxClosed, which runs later,
    // does not restore a second time. stopReason_ is set first so that OnBoxClosed reports this
    // text.
    services_.mount.StopMove();
    StopTimer();
    state_.CalibMode = 0;
    RestoreCalibration();
    const std::string text =
        "Calibration refused: " + cause + ".  The previous calibration is kept.";
    if (state_.Logging && services_.telemetry != nullptr) {
        services_.telemetry->WriteGuideLogText("# Calibration refused: " + cause + "\n");
    }
    stopReason_ = text;
    raiseAlert_(GuidingAlert{GuidingAlertKind::kCalibrationRefused, text});
    services_.calibrationBox.Close(kProgressCancelled);
    services_.prompt.Show(PromptKind::kWarning, text);
}

void CalibrationProcedure::UpdateEvidenceCounts() {
    // With no accepted reading, the last finite SNR stands in for the median.
    evidence_.starReadings = starCheck_.AcceptedCount() + starCheck_.RejectedCount();
    evidence_.starRejected = starCheck_.RejectedCount();
    evidence_.medianSnr = starCheck_.MedianSnr();
    if (starCheck_.AcceptedCount() == 0 && std::isfinite(starCheck_.LastSnr())) {
        evidence_.medianSnr = starCheck_.LastSnr();
    }
    evidence_.worstJumpPx = starCheck_.WorstJump();
}

void CalibrationProcedure::FullCalibrate() {
    LogSink& log = services_.log;
    if (state_.Guiding) {
        services_.prompt.Show(PromptKind::kInformation,
                              "You must stop guiding in order to calibrate.");
        return;
    }
    if (state_.CalibMode != 0 || services_.calibrationBox.IsOpen()) {
        log.Write("FullCalibrate: a calibration run is already in progress");
        return;
    }
    GuideMount& mount = services_.mount;
    // A missing driver only warns; the connection test that follows decides whether the run goes
    // on.
    if (!mount.HasDriver()) {
        services_.prompt.Show(PromptKind::kWarning, kChooserMessage);
    }
    if (!mount.IsConnected()) {
        services_.prompt.Show(PromptKind::kWarning,
                              "You must have an ASCOM connection to the telescope");
        return;
    }
    SetupModel& model = services_.setup;
    SetupData& setup = model.Data();
    SaveCalibration();
    kept_ = false;
    handedOver_ = false;
    startTarget_.reset();
    startLooks_ = 0;
    startSumX_ = 0;
    startSumY_ = 0;
    starCheck_ = StarCheck(limits_);
    evidence_ = CalibrationEvidence{};
    mount.ReadRightAscension(0.0);
    setup.Declination = static_cast<float>(mount.ReadDeclination(setup.Declination));
    // For pulse-guide-only mounts the reversal checks never run, so their stored flags are left as
    // they were.
    if (!mount.PulseGuideOnly()) {
        ClearReversal();
    }
    setup.ViewParity = false;

    state_.CalibMode = 1;
    model.Calculate();
    startTimer_();
    state_.CalibrationInProgress = true;
    mount.SetMoveDatagramContext(state_.LogStartMs, setup.CalibrationState | 256);
    lostSince_ = -1;
    lastStar_ = StarSample{};
    // The leg clock and the commanded-motion clock both start now; lostSince_ of -1 means no star
    // is being missed.
    legStart_ = clock_.Now();
    lastStepTime_ = legStart_;
    if (state_.Logging && services_.telemetry != nullptr) {
        services_.telemetry->WriteGuideLogText("# Calibration start\n");
    }
    // Closing the box may happen inside a step; its consequences run after that step.
    stopReason_.clear();
    legSteps_ = 0;
    // The close result is normally posted to the scheduler, so OnBoxClosed runs after the current
    // Step has returned. HandOverReturn sets closeAtOnce_ to run it inside Close instead.
    services_.calibrationBox.Open("Calibrating...", [this](int result) {
        if (closeAtOnce_) {
            closeAtOnce_ = false;
            OnBoxClosed(result);
            return;
        }
        services_.scheduler.Post([this, result] { OnBoxClosed(result); });
    });
    if (services_.events != nullptr) {
        services_.events->OnCalibrationStarted();
    }
}

void CalibrationProcedure::OnBoxClosed(int result) {
    SetupModel& model = services_.setup;
    state_.CalibrationInProgress = false;
    // The stored word would otherwise go on announcing a run long finished.
    model.Data().CalibrationState &= ~kCalStateRunInProgress;
    services_.mount.SetMoveDatagramContext(state_.LogStartMs, model.Data().CalibrationState);
    if (return_.Running()) {
        // Cancelled on the way back: the calibration itself is complete and stays.
        return_.Stop();
        StopTimer();
        startTarget_.reset();
        services_.log.Write(
            "Return to the calibration start cancelled; the new calibration "
            "is kept");
    }
    // kept_ is set by Finish before any return begins, so cancelling the box during the return
    // still counts as completed and keeps the calibration.
    const bool completed = result == kProgressDone || kept_;
    if (!completed) {
        // A cancel comes while the run is still under way; a refusal has restored already.
        if (state_.CalibMode != 0) {
            RestoreCalibration();
        }
        state_.CalibMode = 0;
    }
    if (state_.Logging && services_.telemetry != nullptr) {
        services_.telemetry->WriteGuideLogText("# Calibration end\n");
    }
    ScopeGuideState& guide = services_.mount.GuideState();
    // Every close, completed or not, re-applies the current scale and Dec backlash to the guide
    // state and resets drift.
    const double s = model.Derived().ArcSecPerPixel;
    guide.calibration.SetScale(s);
    guide.ConvertDecLash(model.Data(), s);
    state_.Drift.Reset();
    if (services_.telemetry != nullptr) {
        services_.telemetry->SendCalInfo(guide.calibration, model.Data().ViewParity);
    }
    if (services_.events != nullptr) {
        services_.events->OnCalibrationEnded(
            completed, completed ? std::string_view() : std::string_view(StopReason()));
    }
}

std::string CalibrationProcedure::StopReason() const {
    // An empty reason, as left by a plain cancel from the box, reports as "Calibration cancelled".
    return stopReason_.empty() ? std::string("Calibration cancelled") : stopReason_;
}

void CalibrationProcedure::ReportStep(const StarSample& star, double r) {
    // Indexed by CalibMode 2 to 6; the range check below keeps modes 0 and 1 out. legSteps_ counts
    // the steps of the current leg, and Advance resets it.
    static constexpr const char* kLegNames[] = {"", "", "East", "West", "West", "East", "North"};
    if (services_.events == nullptr || state_.CalibMode < 2 || state_.CalibMode > 6) {
        return;
    }
    CalibrationStepReport report;
    report.direction = kLegNames[state_.CalibMode];
    report.step = ++legSteps_;
    report.x = star.x;
    report.y = star.y;
    report.dx = star.x - calibRefX_;
    report.dy = star.y - calibRefY_;
    report.distance = r;
    services_.events->OnCalibrationStep(report);
}

void CalibrationProcedure::ClearReversal() {
    // The setup and the live calibration each hold the flags; both are cleared together.
    SetupData& setup = services_.setup.Data();
    Calibration& calibration = services_.mount.GuideState().calibration;
    setup.NSReversed = false;
    setup.EWReversed = false;
    calibration.NSReversed = false;
    calibration.EWReversed = false;
}

void CalibrationProcedure::StopTimer() {
    services_.scheduler.StopTimer(TimerId::kCalibrationStep);
}

void CalibrationProcedure::Stop(const std::string& message) {
    // A star that could not be followed explains any failure of the run best.
    if (const CalibrationVerdict star = CheckCalibrationStar(evidence_, limits_); !star.accepted) {
        Refuse(star.cause);
        return;
    }
    services_.mount.StopMove();
    StopTimer();
    state_.CalibMode = 0;
    stopReason_ = message;
    RestoreCalibration();
    raiseAlert_(GuidingAlert{GuidingAlertKind::kCalibrationRefused, message});
    services_.calibrationBox.Close(kProgressCancelled);
    services_.prompt.Show(PromptKind::kWarning, message);
}

bool CalibrationProcedure::CheckLimits(const StarSample& star, double now,
                                       double motionPxPerSecond) {
    // While a leg is moving, the star may travel rateFactor times the commanded speed for the time
    // since the last step without being judged a jump. lastStepTime_ advances on every call,
    // whether the star is rejected or not.
    if (state_.CalibMode >= 2) {
        starCheck_.AddCommandedMotion(limits_.rateFactor * motionPxPerSecond *
                                      std::max(0.0, now - lastStepTime_));
    }
    lastStepTime_ = now;
    const StarVerdict verdict =
        starCheck_.Judge(star, now, static_cast<double>(services_.setup.Data().LockRadius));
    UpdateEvidenceCounts();
    if (verdict != StarVerdict::kAccepted) {
        // Only the first bad reading of a run of them is logged and starts the lost clock; every
        // accepted reading clears it.
        if (lostSince_ < 0.0) {
            lostSince_ = now;
            services_.log.Write(star.HasStar()
                                    ? FormatC("Calibration: %s", StarVerdictText(verdict))
                                    : std::string("Calibration: no star found"));
        }
        if (now - lostSince_ > kLostStarSeconds) {
            if (star.HasStar()) {
                // A star is found, but not one that can be followed.
                evidence_.starRejected = std::max(evidence_.starRejected, evidence_.starReadings);
                Refuse(CheckCalibration(evidence_, limits_).cause);
            } else {
                Stop(
                    FormatC("Calibration stopped: no guide star was found for %.0f seconds.  "
                            "Check the camera and the star, then calibrate again.",
                            kLostStarSeconds));
            }
        }
        return false;
    }
    lostSince_ = -1;
    lastStar_ = star;
    // The leg timeout is tested only on accepted readings and only while a leg moves.
    if (state_.CalibMode >= 2 && now - legStart_ > kLegSeconds) {
        Stop(
            FormatC("Calibration stopped: the star did not move far enough within %.0f "
                    "seconds.  Check the mount connection, the guide rates and the focal "
                    "length, then calibrate again.",
                    kLegSeconds));
        return false;
    }
    return true;
}

void CalibrationProcedure::Advance(int mode, int progress, double now) {
    state_.CalibMode = mode;
    legStart_ = now;
    legSteps_ = 0;
    // A progress of 0 or less leaves the bar where it was.
    if (progress > 0) {
        services_.calibrationBox.SetProgress(progress);
    }
}

void CalibrationProcedure::SendAxisAngles(starsift::IStarsift& engine) {
    const Calibration& c = services_.mount.GuideState().calibration;
    engine.SetAxisAngles(c.WAngle, c.NAngle);
}

bool CalibrationProcedure::CheckEastWestReversal() {
    GuideMount& mount = services_.mount;
    if (!mount.IsConnected() || mount.PulseGuideOnly()) {
        return false;
    }
    const double ra1 = mount.ReadRightAscension(ra0_);
    // Exact equality means the mount reported no change. The flag is then left as cleared at mode
    // 3, and false is returned.
    if (ra1 == ra0_) {
        services_.log.Write("ASCOM mount showed no ra. change.  Can't tell if EW Reversed");
        return false;
    }
    // An RA increase during the West leg means reversed, e.g. 23.95 h to 0.02 h is +0.07 h.
    const bool reversed = RightAscensionChange(ra0_, ra1) > 0.0;
    services_.setup.Data().EWReversed = reversed;
    mount.GuideState().calibration.EWReversed = reversed;
    services_.log.Write(
        FormatC("RA0 RA1 EWReversed (RA1 < RA0 if not reversed and moving W) %f %f %d", ra0_, ra1,
                reversed ? 1 : 0));
    return reversed;
}

bool CalibrationProcedure::CheckNorthSouthReversal() {
    GuideMount& mount = services_.mount;
    if (!mount.IsConnected() || mount.PulseGuideOnly()) {
        return false;
    }
    const double dec1 = mount.ReadDeclination(dec0_);
    if (dec1 == dec0_) {
        services_.log.Write("ASCOM mount showed no dec. change.  Can't tell if NS Reversed");
        return false;
    }
    // A falling declination during the North leg means reversed.
    const bool reversed = dec1 - dec0_ < 0.0;
    services_.setup.Data().NSReversed = reversed;
    mount.GuideState().calibration.NSReversed = reversed;
    services_.log.Write(FormatC("Dec0 Dec1 NSReversed %f %f %d", dec0_, dec1, reversed ? 1 : 0));
    return reversed;
}

void CalibrationProcedure::Step() {
    EngineLease engine(services_.engine);
    if (!engine) {
        return;
    }
    GuideMount& mount = services_.mount;
    LogSink& log = services_.log;
    SetupModel& model = services_.setup;
    Calibration& calibration = mount.GuideState().calibration;
    Scheduler& scheduler = services_.scheduler;

    const Rates rates = CurrentRates();
    const double scale = model.Derived().ArcSecPerPixel;
    // Pixels per second of the RA guide rate; a scale of 0 gives speed 0, and with it no 20-s cap
    // on the leg.
    const double speed = scale > 0.0 ? rates.erate / scale : 0.0;
    const Distances distances =
        LegDistances(calibration.FrameWidth, calibration.FrameHeight, speed);
    const double d = distances.legPx;

    // Checked before the mode, because Finish has already set CalibMode to 0 when a return runs.
    if (return_.Running()) {
        StepReturn(engine.Get());
        return;
    }
    // Any other mode ends the run's timer and motion: e.g. mode 0 after Finish without a return.
    if (state_.CalibMode < 1 || state_.CalibMode > 6) {
        StopTimer();
        mount.StopMove();
        state_.CalibMode = 0;
        return;
    }
    const double now = clock_.Now();
    const StarSample star = ReadStar(engine.Get());
    const SetupData& setup = model.Data();
    const double predictedEastWest = PredictedGuideSpeed(setup, setup.RARate, rates.declination);
    // The North/South prediction uses declination 0, so it has no cos factor; CheckLimits is given
    // the faster of the two speeds.
    const double predictedNorthSouth = PredictedGuideSpeed(setup, setup.DecRate, 0.0);
    if (!CheckLimits(star, now, std::max(predictedEastWest, predictedNorthSouth))) {
        return;
    }
    // Distance from the reference that mode 1 sets and mode 5 moves.
    const double r = std::hypot(star.x - calibRefX_, star.y - calibRefY_);
    ReportStep(star, r);

    switch (state_.CalibMode) {
        case 1:
            // The star is held until kStartLooks readings have been summed, one per Step; the
            // reference itself is the latest reading, not their mean.
            if (options_.ReturnAfterCalibration && !MeasureStart(star)) {
                return;
            }
            calibRefX_ = star.x;
            calibRefY_ = star.y;
            mount.StartMove(MoveKind::kEast);
            log.Write("\n\nCALIBRATING\n\n");
            log.Write(
                FormatC("calib 1 -> 2 about to move east x0 y0 erate nrate dec (ref set) "
                        "NSRev Parity %f %f %f %f %f %d %d",
                        calibRefX_, calibRefY_, rates.erate, rates.nrate, rates.declination,
                        model.Data().NSReversed ? 1 : 0, model.Data().ViewParity ? 1 : 0));
            Advance(2, 10, now);
            return;
        case 2:
            // With d = 80 the East leg ends beyond 60 px; the pause lets the stop take effect
            // before reversing.
            if (r > 0.75 * d) {
                mount.StopMove();
                scheduler.Sleep(200);
                mount.StartMove(MoveKind::kWest);
                log.Write(FormatC("Mode 2 to 3, now moving west %f %f", static_cast<double>(star.x),
                                  static_cast<double>(star.y)));
                Advance(3, 20, clock_.Now());
            }
            return;
        case 3:
            // Coming back from the East side, the star passes within 0.5 d. The timer is stopped
            // while the mount settles and the start is re-read; if no star is found, the last
            // accepted reading stands in.
            if (r < 0.5 * d) {
                mount.StopMove();
                StopTimer();
                scheduler.Sleep(400);
                const StarSample start = ReadStar(engine.Get());
                const StarSample& used = start.HasStar() ? start : lastStar_;
                calibStartX_ = used.x;
                calibStartY_ = used.y;
                if (mount.IsConnected()) {
                    // ra0_ is set only where CheckEastWestReversal can later compare it.
                    const double ra = mount.ReadRightAscension(0.0);
                    mount.ReadDeclination(model.Data().Declination);
                    if (!mount.PulseGuideOnly()) {
                        ClearReversal();
                        ra0_ = ra;
                    }
                }
                // The measured leg starts here, at about 0.5 d on one side of the reference, and
                // runs to 0.75 d on the other. For a straight motion with d = 80 that is about 100
                // px.
                mount.StartMove(MoveKind::kWest);
                log.Write(FormatC("Mode 3 to 4, still moving west %f %f, calibxy", calibStartX_,
                                  calibStartY_));
                startTimer_();
                Advance(4, 50, clock_.Now());
            }
            return;
        case 4:
            if (r > 0.75 * d) {
                // The pulse time of the measured leg comes from StopMove.
                const double dt = mount.StopMove();
                StopTimer();
                scheduler.Sleep(400);
                const StarSample end = ReadStar(engine.Get());
                const StarSample& used = end.HasStar() ? end : lastStar_;
                const Rates now4 = CurrentRates();
                log.Write(
                    FormatC("Mode 4 to 5, calib simple west, calibxy, x1y1, dx, dy, dt, "
                            "erate, nrate, dec %f %f %f %f %f %f %f %f %f %f",
                            calibStartX_, calibStartY_, static_cast<double>(used.x),
                            static_cast<double>(used.y), used.x - calibStartX_,
                            used.y - calibStartY_, dt, now4.erate, now4.nrate, now4.declination));
                const bool reversed = CheckEastWestReversal();
                evidence_.west =
                    CalibrationLeg{true, calibStartX_, calibStartY_, used.x, used.y, dt};
                evidence_.westReversed = reversed;
                // CalibrateSimple refuses only a leg without movement or pulse time, and it has
                // changed nothing then; Stop restores the rest.
                if (!calibration.CalibrateSimple(
                        calibStartX_, calibStartY_,
                        reversed ? LegDirection::kEast : LegDirection::kWest, used.x, used.y, dt,
                        now4.erate, now4.nrate, now4.declination, &log)) {
                    Stop(
                        "Calibration stopped: no guide pulses were sent while the star moved.  "
                        "Check the mount connection, then calibrate again.");
                    return;
                }
                log.Write(FormatC("After cal simple W/E have WAngle, NAngle %f %f",
                                  calibration.WAngle * kRadToDeg, calibration.NAngle * kRadToDeg));
                // The engine gets the new West orientation before the return leg.
                SendAxisAngles(engine.Get());
                log.Write("Now moving back E/W after doing SetOrientation");
                // The way back is opposite to the measured leg: East, or West when RA was
                // reversed.
                mount.StartMove(reversed ? MoveKind::kWest : MoveKind::kEast);
                startTimer_();
                Advance(5, 70, clock_.Now());
            }
            return;
        case 5: {
            // Progress along the new West vector from the reference. The leg ends once it is
            // within returnTolerancePx (60 px for a 480-pixel frame), and the offset across the
            // vector must then be within the same tolerance.
            const double along = (star.x - calibRefX_) * calibration.WestX +
                                 (star.y - calibRefY_) * calibration.WestY;
            if (std::fabs(along) <= distances.returnTolerancePx) {
                const double across = (star.x - calibRefX_) * -calibration.WestY +
                                      (star.y - calibRefY_) * calibration.WestX;
                if (std::fabs(across) > distances.returnTolerancePx) {
                    // A star that could not be followed explains a wrong return best.
                    const CalibrationVerdict star = CheckCalibrationStar(evidence_, limits_);
                    Refuse(
                        !star.accepted
                            ? star.cause
                            : FormatC("the star did not come back to its start on the return leg "
                                      "(%.0f pixels aside); the mount moved on a diagonal or "
                                      "another star was followed; calibrate again",
                                      std::fabs(across)));
                    return;
                }
                mount.StopMove();
                StopTimer();
                scheduler.Sleep(300);
                const StarSample start = ReadStar(engine.Get());
                const StarSample& used = start.HasStar() ? start : lastStar_;
                calibStartX_ = used.x;
                calibStartY_ = used.y;
                // The reference and the start both move here, so the North leg is measured from
                // where the return stopped.
                calibRefX_ = used.x;
                calibRefY_ = used.y;
                if (mount.IsConnected() && !mount.PulseGuideOnly()) {
                    dec0_ = mount.ReadDeclination(model.Data().Declination);
                }
                log.Write(FormatC("Mode 5 to 6, about to go N refxy, dec, %f %f %f", calibRefX_,
                                  calibRefY_, dec0_));
                startTimer_();
                mount.StartMove(MoveKind::kNorth);
                Advance(6, 90, clock_.Now());
            }
            return;
        }
        case 6: {
            // The North leg is short: 0.2 d, e.g. 16 px for d = 80, in either direction along the
            // current North vector.
            const double along = (star.x - calibRefX_) * calibration.NorthX +
                                 (star.y - calibRefY_) * calibration.NorthY;
            if (std::fabs(along) >= 0.2 * d) {
                const double dt = mount.StopMove();
                // Mode 0 before Finish: a Refuse or Stop inside Finish finds the run already
                // ended, and a later Step with no return running stops the timer.
                state_.CalibMode = 0;
                StopTimer();
                scheduler.Sleep(300);
                log.Write(FormatC("North leg pulse time %f", dt));
                Finish(engine.Get(), star, CurrentRates(), dt);
            }
            return;
        }
        default:
            return;
    }
}

void CalibrationProcedure::Finish(starsift::IStarsift& engine, const StarSample& lastStar,
                                  const Rates& rates, double northSeconds) {
    SetupModel& model = services_.setup;
    SetupData& setup = model.Data();
    SetupSessionValues& session = model.Session();
    GuideMount& mount = services_.mount;
    Calibration& calibration = mount.GuideState().calibration;
    LogSink& log = services_.log;

    setup.CalibrationStateRotatorAngle = setup.RotatorAngle;
    // The N/S reversal is read before the final star, and the evidence is judged before the North
    // leg touches the calibration, so a refusal restores a calibration that holds nothing of this
    // leg.
    const bool nsReversed = CheckNorthSouthReversal();
    const StarSample end = ReadStar(engine);
    const StarSample& used = end.HasStar() ? end : lastStar;
    log.Write(FormatC("Calib Simple NorthSouth %f %f %f %f %f %f %f %f %f", calibStartX_,
                      calibStartY_, static_cast<double>(used.x), static_cast<double>(used.y),
                      used.x - calibStartX_, used.y - calibStartY_, rates.erate, rates.nrate,
                      rates.declination));
    evidence_.north =
        CalibrationLeg{true, calibStartX_, calibStartY_, used.x, used.y, northSeconds};
    evidence_.northReversed = nsReversed;
    evidence_.predictedEastWest = PredictedGuideSpeed(setup, setup.RARate, rates.declination);
    evidence_.predictedNorthSouth = PredictedGuideSpeed(setup, setup.DecRate, 0.0);
    UpdateEvidenceCounts();
    const CalibrationVerdict verdict = CheckCalibration(evidence_, limits_);
    if (!verdict.accepted) {
        Refuse(verdict.cause);
        return;
    }
    // dt is 0 because a North/South leg does not use it; the West vector and EWRate from mode 4
    // stay.
    calibration.CalibrateSimple(calibStartX_, calibStartY_,
                                nsReversed ? LegDirection::kSouth : LegDirection::kNorth, used.x,
                                used.y, 0.0, rates.erate, rates.nrate, rates.declination, &log);

    // This test comes after CalibrateSimple, so Stop must restore the changed vectors.
    if (!(rates.erate > 0.0)) {
        Stop(
            "Calibration stopped: the RA guide rate at this declination is zero, so no "
            "calibration factor can be found.  Check the guide rates and the declination.");
        return;
    }
    // The measured East/West pixel speed over the arcsec speed gives pixels per arcsec, e.g. 3.6
    // px/s over 3.75 arcsec/s is 0.96.
    const double p = calibration.EWRate / rates.erate;
    log.Write(FormatC("eaxrate %f", rates.erate));
    log.Write(FormatC("%f %f %f %f", p, static_cast<double>(calibration.EWRate), rates.erate,
                      rates.nrate));
    Calibrate(model, calibration, p, rates.nrate * p / rates.erate,
              std::atan2(calibration.WestY, calibration.WestX) * kRadToDeg,
              std::atan2(calibration.NorthY, calibration.NorthX) * kRadToDeg, &log);

    log.Write(
        FormatC("RotAngle, Parity, FL, CalFactor, PixSize, RARate, DecRate, Dec, %f %d %f "
                "%f %f %f %f %f",
                static_cast<double>(setup.Rotation), setup.ViewParity ? 1 : 0,
                CalibratedFocalLength(setup), static_cast<double>(setup.CalFactor),
                static_cast<double>(setup.PixSize), static_cast<double>(setup.RARate),
                static_cast<double>(setup.DecRate), static_cast<double>(setup.Declination)));
    CalibFromSetup(model, calibration, &log);
    calibration.SetScale(model.Derived().ArcSecPerPixel);
    log.Write(FormatC("arcsec per pix, calfact %f %f", model.Derived().ArcSecPerPixel,
                      static_cast<double>(setup.CalFactor)));

    session.MountCalibrated = true;
    session.CalibrationRunCompleted = true;
    state_.Calibrated = true;
    log.Write(FormatC("Calib Done - set orientation WAngle, NAngle %f %f",
                      calibration.WAngle * kRadToDeg, calibration.NAngle * kRadToDeg));
    SendAxisAngles(engine);
    if (services_.view != nullptr) {
        services_.view->ShowCalibrated(true);
    }
    // Set before the box closes or the return begins, so that OnBoxClosed treats the run as
    // complete either way.
    kept_ = true;
    // Returning needs the full start average; this also keeps BeginReturn from dividing by a
    // startLooks_ of 0.
    if (options_.ReturnAfterCalibration && startLooks_ >= kStartLooks) {
        BeginReturn();
    } else {
        services_.calibrationBox.Close(kProgressDone);
    }
    if (services_.view != nullptr) {
        services_.view->EnableGuideCommands(true);
    }
    // Outside 0.5 to 1.5 the user is warned, but the calibration still stands.
    if (setup.CalFactor < 0.5f || setup.CalFactor > 1.5f) {
        services_.prompt.Show(PromptKind::kWarning, kCalFactorWarning);
    }
    session.WestPierSide = mount.ReadPierSideWest(session.WestPierSide);
    // Computed while CalibrationInProgress is still true. OnBoxClosed, posted by the close above,
    // clears kCalStateRunInProgress from this word afterwards.
    setup.CalibrationState = CalibrationStateWord(setup, session, state_.CalibrationInProgress);
    setup.CalibrationStateRotation = setup.Rotation;
    log.Write("\n\nCALIBRATION COMPLETE\n\n");
    if (state_.Logging && services_.telemetry != nullptr) {
        services_.telemetry->RewriteGuideLogHeader("Calibration while logging");
    }
}

// One stacked reading still carries seeing of several tenths of a pixel: the start is the mean
// of a few.
bool CalibrationProcedure::MeasureStart(const StarSample& star) {
    // FullCalibrate zeroes the sums and the count for each run.
    startSumX_ += star.x;
    startSumY_ += star.y;
    ++startLooks_;
    return startLooks_ >= kStartLooks;
}

// The start is a place on the sky to go back to, not a new target: it is not snapped to the
// pixel grid, which alone could leave the field a pixel off.
void CalibrationProcedure::BeginReturn() {
    // The caller guarantees startLooks_ ≥ kStartLooks. The mean is also kept in startTarget_ for
    // TakeStartTarget.
    const PixelPoint target{startSumX_ / startLooks_, startSumY_ / startLooks_};
    services_.log.Write(FormatC("Returning to the calibration start %f %f", target.x, target.y));
    services_.calibrationBox.SetProgress(95);
    startTarget_ = target;
    return_.Begin(target, clock_.Now(), SettleSeconds());
    startTimer_();
}

// A stack shows a finished move once its frames are all newer than the move.
double CalibrationProcedure::SettleSeconds() const {
    // E.g. StackTime 1 s at 10 frames per second gives 1 + 0.2 = 1.2 s; without a frame rate a
    // 0.1-s frame is assumed, and stacks count as at least 0.3 s.
    const double frame = state_.FrameRate > 0.0 ? 1.0 / state_.FrameRate : 0.1;
    return std::max(0.3, static_cast<double>(services_.setup.Data().StackTime)) + 2.0 * frame;
}

void CalibrationProcedure::StepReturn(starsift::IStarsift& engine) {
    // A box already closed, e.g. by a cancel, ends the return without further moves.
    if (!services_.calibrationBox.IsOpen()) {
        return_.Stop();
        StopTimer();
        return;
    }
    const StarSample star = ReadStar(engine);
    // One correction step per tick; any status other than running ends the return.
    if (return_.Step(star, clock_.Now(), SettleSeconds(), services_.mount) ==
        ReturnToStart::Status::kRunning) {
        return;
    }
    EndReturn();
}

void CalibrationProcedure::EndReturn() {
    StopTimer();
    LogSink& log = services_.log;
    if (return_.Outcome() == ReturnToStart::Status::kArrived) {
        log.Write(FormatC("Back at the calibration start, %.2f pixels away after %d corrections",
                          return_.LastDistance(), return_.Corrections()));
    } else {
        const std::string text = return_.FailureText();
        // After a failed return there is no start target to hand on; the calibration is kept and
        // the box still closes as done.
        startTarget_.reset();
        log.Write(text);
        if (state_.Logging && services_.telemetry != nullptr) {
            services_.telemetry->WriteGuideLogText("# " + text + "\n");
        }
        services_.prompt.Show(PromptKind::kWarning, text);
    }
    services_.calibrationBox.Close(kProgressDone);
}

void CalibrationProcedure::HandOverReturn() {
    if (!return_.Running()) {
        return;
    }
    // The return is stopped before Close, so OnBoxClosed finds nothing running and logs no
    // cancellation. closeAtOnce_ makes OnBoxClosed run inside Close, before this method returns.
    return_.Stop();
    StopTimer();
    handedOver_ = true;
    services_.log.Write(FormatC("Return to the calibration start handed over, %.2f pixels away",
                                return_.LastDistance()));
    closeAtOnce_ = true;
    services_.calibrationBox.Close(kProgressDone);
    closeAtOnce_ = false;
}

std::optional<PixelPoint> CalibrationProcedure::TakeStartTarget(const StarSample& star,
                                                                double radiusPx) {
    std::optional<PixelPoint> target;
    // A one-shot call: the target and the handed-over flag are both cleared on every call,
    // whatever it returns.
    std::swap(target, startTarget_);
    const bool handedOver = std::exchange(handedOver_, false);
    if (!target || !star.HasStar()) {
        return std::nullopt;
    }
    // Unless handed over, the star must already be within radiusPx of the start. With radius 5, a
    // star 7 px away gives nothing, and the target is gone.
    if (!handedOver && std::hypot(star.x - target->x, star.y - target->y) > radiusPx) {
        return std::nullopt;
    }
    return target;
}

}  // namespace corvale
