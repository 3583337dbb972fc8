/*
 * Turns the user's guiding commands (guide, centre, lock, dither, shift, calibrate) into changes
 * of the shared `state_`, the scope calibration behind `Guide()` and the setup values. Targets and
 * axis angles are pushed to the engine through an `EngineLease`, and each step is skipped when no
 * engine is present. Timed work runs through the scheduler, whose callbacks all come back into
 * `OnTimer` with a `TimerId`. The calibration procedure shares `state_`, `clock_` and `options_`,
 * and asks the session to arm its step timer and raise alerts. The setup stores the target's y
 * counted from the bottom of the frame, so every hand-over between setup and image flips it.
 */
#include "corvale/guiding/guiding_session.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "corvale/guiding/calibration_setup.h"
#include "corvale/guiding/guide_mode.h"
#include "platform/c_format.h"
#include "platform/numeric_cast.h"

namespace corvale {

namespace {

// Largest combined RA and Dec distance, in degrees, at which `ToggleLock` still counts the mount
// as back at the coordinates saved when guiding started.
constexpr double kOnTargetDegrees = 0.2;
// `ToggleTimeDither` and `ResetDitherTimer` set the last dither time this many seconds before now.
constexpr double kTimedDitherLead = 0.6;  // seconds

// Absolute difference of two angles in degrees, the short way round.
double AngleApart(double a, double b) {
    // `std::remainder` brings the difference into -180..180, so 359 and 1 give `remainder(358,
    // 360)` = -2 and a result of 2. A NaN or infinite input gives NaN, and 360 makes any on-target
    // test fail.
    const double d = std::fabs(std::remainder(a - b, 360.0));
    return std::isfinite(d) ? d : 360.0;
}

}  // namespace

// The calibration procedure gets references to members and callbacks that capture `this`. A
// missing view or telemetry sink is replaced by the session's own do-nothing object.
GuidingSession::GuidingSession(const SessionServices& services, const GuidingOptions& options)
    : services_(services),
      options_(options),
      clock_(services.clock),
      deviates_(services.ditherSeed),
      calibration_(
          services_, state_, clock_, options_,
          [this] {
              // The calibration procedure calls this to arm its step timer, which fires `OnTimer`
              // with `kCalibrationStep` every `kStepPeriodMs`.
              services_.scheduler.StartTimer(TimerId::kCalibrationStep,
                                             CalibrationProcedure::kStepPeriodMs,
                                             [this] { OnTimer(TimerId::kCalibrationStep); });
          },
          [this](const GuidingAlert& alert) { RaiseAlert(alert.kind, alert.text); }),
      view_(services.view != nullptr ? services.view : &nullView_),
      telemetry_(services.telemetry != nullptr ? services.telemetry : &nullTelemetry_),
      guideStarCheck_(options_.Safety),
      guard_(options_.Safety) {
    // Both clocks start at construction, so the first dither interval and frame-rate measurement
    // count from here.
    state_.LastDitherClock = clock_.ProcessClockMs();
    state_.FrameRateClock = clock_.ProcessClockMs();
    state_.Periodic.SetPeriod(services_.setup.Data().CorvaPeriod);
    // Writes the substituted sinks back, so code reading `services_.view` or `services_.telemetry`
    // never finds null.
    services_.telemetry = telemetry_;
    services_.view = view_;
}

void GuidingSession::StartSessionTick() {
    services_.scheduler.StartTimer(TimerId::kSessionTick, kTickPeriodMs,
                                   [this] { OnTimer(TimerId::kSessionTick); });
}

// The setup's calibration state with bit 256 added while a calibration runs: state 3 during a run
// gives 259. `SetLogging` hands it to the mount as datagram context.
int GuidingSession::StatusFlags() const {
    int flags = services_.setup.Data().CalibrationState;
    if (state_.CalibrationInProgress) {
        flags |= 256;
    }
    return flags;
}

// `GuidePeriod` times `fraction`, truncated and clamped at 0. `ArmGuideTimer` passes 1000, so a
// `GuidePeriod` of 1.5 arms a 1500 ms timer.
std::uint32_t GuidingSession::GuidePeriodMs(double fraction) const {
    const double ms = services_.setup.Data().GuidePeriod * fraction;
    return static_cast<std::uint32_t>(std::max(0, TruncateToInt(ms)));
}

void GuidingSession::ArmGuideTimer() {
    services_.scheduler.StartTimer(TimerId::kGuideStep, GuidePeriodMs(1000.0),
                                   [this] { OnTimer(TimerId::kGuideStep); });
}

// The stored y counts from the bottom: on a 480-row frame a target at y = 10 is stored as 469.
// Both values are truncated.
void GuidingSession::ShowTarget(double x, double y) {
    const int height = Guide().calibration.FrameHeight;
    SetupData& setup = services_.setup.Data();
    // The fields and the setup values behind them always agree.
    setup.GuideX = TruncateToInt(x);
    setup.GuideY = height - 1 - TruncateToInt(y);
    View().ShowGuideXY(setup.GuideX, setup.GuideY);
}

// Totals, periodic and drift models all refer to the old target, so they are cleared with it.
void GuidingSession::TakeNewTarget(float x, float y) {
    Guide().SetGuideTarget(x, y);
    Guide().ClearTotals();
    state_.Periodic.Reset();
    state_.Drift.Reset();
}

void GuidingSession::GuideCommand() {
    // A typed target always starts, or restarts, guiding. Otherwise the command toggles guiding on
    // or off.
    state_.Guiding = state_.UseTypedTarget ? true : !state_.Guiding;
    if (state_.Guiding) {
        StartGuiding();
    } else {
        StopGuiding();
    }
}

// `typedYShown` is in the shown, bottom-up orientation and is stored as is; `StartGuiding` flips
// it back.
void GuidingSession::GuideXYCommand(int typedX, int typedYShown) {
    services_.setup.Data().GuideX = typedX;
    services_.setup.Data().GuideY = typedYShown;
    GuideXYCommand();
}

void GuidingSession::GuideXYCommand() {
    state_.UseTypedTarget = true;
    View().ShowGuiding(true);
    GuideCommand();
}

void GuidingSession::StartGuiding() {
    LogSink& log = services_.log;
    GuideMount& mount = services_.mount;
    SetupModel& model = services_.setup;
    // Never two loops pulsing at once: guiding takes over the way back to the start.
    calibration_.HandOverReturn();
    log.Write("ClickedGuide");
    state_.LastDitherClock = clock_.ProcessClockMs();
    SetForPierside(model, Guide().calibration, mount, &log);
    // The lease is held until the function returns and is false when no engine is available.
    EngineLease engine(services_.engine);
    // On either failure the flag and the view are both set back to not guiding, so the next
    // command toggles from the right state.
    if (!mount.IsConnected() || !engine) {
        if (!mount.HasDriver()) {
            services_.prompt.Show(PromptKind::kWarning, kChooserMessage);
        }
        log.Write(engine ? "Port not ok so can't guide yet" : "No engine so can't guide yet");
        state_.Guiding = false;
        View().ShowGuiding(false);
        return;
    }
    log.Write("Just checked portok");
    log.Write(FormatC("NFramesToStack set to %d, Measured framerate %f", StackLength(),
                      state_.FrameRate));
    SendStacking(engine.Get());

    // This one reading decides the target and is the first one the star check judges.
    const StarSample star = ReadStar(engine.Get());
    state_.GuideStartMs = clock_.Counter();
    const int height = Guide().calibration.FrameHeight;
    double tx = 0;
    double ty = 0;
    // Priority: a typed position, then the point the last calibration started from, then the
    // current star. The typed target is used once and then cleared.
    if (state_.UseTypedTarget) {
        const SetupData& setup = model.Data();
        tx = SnapToGuideMode(state_.GuideMode, setup.GuideX);
        // Flipped from the stored bottom-up y back to image rows.
        ty = SnapToGuideMode(state_.GuideMode, height - 1 - setup.GuideY);
        state_.UseTypedTarget = false;
    } else if (const std::optional<PixelPoint> start = calibration_.TakeStartTarget(
                   star, static_cast<double>(model.Data().LockRadius))) {
        // Where the star was before the calibration moved it.
        tx = start->x;
        ty = start->y;
    } else if (star.HasStar()) {
        tx = SnapToGuideMode(state_.GuideMode, star.x);
        ty = SnapToGuideMode(state_.GuideMode, star.y);
    } else {
        // A target taken from "no star" would lie off the image and drive the mount away.
        log.Write("No star so can't guide yet");
        services_.prompt.Show(PromptKind::kWarning,
                              "No guide star is found, so guiding cannot start.  Lock on a star "
                              "or type a guide position, then start guiding again.");
        state_.Guiding = false;
        View().ShowGuiding(false);
        return;
    }
    ShowTarget(tx, ty);
    engine->SetGuideTarget(TruncateToInt(tx), TruncateToInt(ty));

    log.Write("about to calculate in clicked guide");
    model.Calculate();
    // These coordinates are what `ToggleLock` later compares against to decide whether the mount
    // is back on target.
    state_.GuideRA = mount.ReadRightAscension(0.0);
    state_.GuideDec = mount.ReadDeclination(model.Data().Declination);
    state_.HaveGuideCoordinates = true;
    log.Write(FormatC("Set guide coordinates and enable guided already %f %f", state_.GuideRA,
                      state_.GuideDec));
    log.Write("about to setguide");
    TakeNewTarget(static_cast<float>(tx), static_cast<float>(ty));
    // Fresh checker and guard for each run, so a previous run's flux history and runaway streak do
    // not judge the new one.
    guideStarCheck_ = StarCheck(options_.Safety);
    guard_ = RunawayGuard(options_.Safety);
    seeingLawRunning_ = false;
    guideStarCheck_.Judge(star, clock_.Now(), static_cast<double>(model.Data().LockRadius));
    // The timer is armed only after target, models and checks are reset, so the first step works
    // from the new target.
    ArmGuideTimer();
    View().ShowGuiding(true);
    if (services_.events != nullptr) {
        services_.events->OnGuidingStarted(tx, ty);
    }
    log.Write("Exit ClickedGuide");
}

// Stops the guide and periodic timers, clears the fitted models and halts any mount move.
// Calibration and centering timers are left running.
void GuidingSession::StopGuiding() {
    services_.log.Write("End Guide");
    state_.Guiding = false;
    services_.scheduler.StopTimer(TimerId::kGuideStep);
    services_.scheduler.StopTimer(TimerId::kPeriodicStep);
    state_.Periodic.Reset();
    state_.Drift.Reset();
    View().ShowGuiding(false);
    services_.mount.StopMove();
    if (services_.events != nullptr) {
        services_.events->OnGuidingStopped();
    }
}

// With guiding on, the target moves to the frame centre at once. Otherwise a centering box opens
// and `kCenteringStep` runs until the box closes.
void GuidingSession::CenterStar() {
    LogSink& log = services_.log;
    const Calibration& calibration = Guide().calibration;
    const int width = calibration.FrameWidth;
    const int height = calibration.FrameHeight;
    // The user asks for the centre instead of the start.
    calibration_.HandOverReturn();
    calibration_.ForgetStartTarget();
    if (state_.Guiding) {
        log.Write("clicked center - guiding is on");
        log.Write("begin center with guide on");
        state_.GuideStartMs = clock_.Counter();
        log.Write("set guide target to center");
        // Integer division plus 0.5: widths 640 and 641 both give 320.5. The display and the
        // engine instead get `width * 0.5`, snapped or truncated.
        Guide().SetGuideTarget(static_cast<float>(width / 2 + 0.5),
                               static_cast<float>(height / 2 + 0.5));
        Guide().ClearTotals();
        state_.Periodic.Reset();
        // The error jumps with the target, which must not count toward a runaway.
        guard_.Reset();
        ShowTarget(SnapToGuideMode(state_.GuideMode, width * 0.5),
                   SnapToGuideMode(state_.GuideMode, height * 0.5));
        log.Write("query interface for center");
        EngineLease engine(services_.engine);
        if (engine) {
            log.Write("put guide x y");
            engine->SetGuideTarget(TruncateToInt(width * 0.5), TruncateToInt(height * 0.5));
        }
        log.Write("done center");
        return;
    }
    // Only one centering box at a time; a further click while it is open does nothing.
    if (services_.centeringBox.IsOpen()) {
        return;
    }
    log.Write("clicked center - guiding is off");
    log.Write("going modal for center and enable timer");
    services_.scheduler.StartTimer(TimerId::kCenteringStep, kCenteringPeriodMs,
                                   [this] { OnTimer(TimerId::kCenteringStep); });
    services_.centeringBox.Open("Centering...", [this](int result) {
        // Only a result other than `kProgressDone` stops the centering timer here.
        if (result != kProgressDone) {
            services_.scheduler.StopTimer(TimerId::kCenteringStep);
        }
        services_.log.Write("done modal center");
        state_.Periodic.Reset();
        services_.log.Write("done center");
    });
}

// Arms a count of ten ticks, with the East and North sums zeroed.
void GuidingSession::ResetDrift() {
    state_.ResetDriftTicksLeft = 10;
    state_.ResetDriftSumEast = 0;
    state_.ResetDriftSumNorth = 0;
}

void GuidingSession::SetGuideMode(int mode) {
    // Modes outside 1..3 leave both the state and the setup unchanged.
    if (mode < 1 || mode > 3) {
        return;
    }
    state_.GuideMode = mode;
    services_.setup.Data().GuideMode = mode;
}

void GuidingSession::ToggleLock() {
    LogSink& log = services_.log;
    state_.Locked = !state_.Locked;
    if (state_.Locked) {
        state_.ModeFlags |= kModeLockStar;
    } else {
        state_.ModeFlags &= ~kModeLockStar;
    }
    EngineLease engine(services_.engine);
    if (engine) {
        engine->SetModeFlags(state_.ModeFlags);
    }
    log.Write(FormatC("Lock %d", state_.Locked ? 1 : 0));
    View().ShowLocked(state_.Locked);
    // Unlocking, or a setup where remote guiding does not mean x/y, ends here with only the lock
    // flag changed.
    if (!state_.Locked || !services_.setup.Data().RemoteGuideMeansXY) {
        return;
    }
    log.Write("Checking if new guide target");
    bool onTarget = false;
    if (state_.HaveGuideCoordinates) {
        GuideMount& mount = services_.mount;
        const double ra = mount.ReadRightAscension(state_.GuideRA);
        const double dec = mount.ReadDeclination(state_.GuideDec);
        // RA is in hours, so ×15 gives degrees. An RA gap of 0.01 h is 0.15°; with a Dec gap of
        // 0.1° the distance is sqrt(0.0225 + 0.01) ≈ 0.18, which is on target.
        const double dRa = AngleApart(ra * 15.0, state_.GuideRA * 15.0);
        const double dDec = AngleApart(dec, state_.GuideDec);
        // Without saved guide coordinates `onTarget` stays false.
        onTarget = std::sqrt(dRa * dRa + dDec * dDec) < kOnTargetDegrees;
    }
    if (!onTarget) {
        log.Write("Not on target");
        return;
    }
    log.Write("On guide target so set LockXY based on prev. guide x,y");
    if (engine) {
        const Calibration& calibration = Guide().calibration;
        engine->SetLockPosition(TruncateToInt(calibration.GuideTargetX),
                                TruncateToInt(calibration.GuideTargetY));
    }
}

void GuidingSession::Dither() {
    ScopeGuideState& guide = Guide();
    DitherState& dither = guide.dither;
    const int height = guide.calibration.FrameHeight;
    const SetupData& setup = services_.setup.Data();
    // The draw is centred on the setup's stored target, which `Dither` never changes, so repeated
    // dithers scatter around that point instead of walking away from it.
    dither.CentreOn(static_cast<float>(setup.GuideX),
                    static_cast<float>(height - 1 - setup.GuideY));
    // Random offsets come from `deviates_`, seeded from `services.ditherSeed`.
    DrawDither(dither, deviates_);
    if (setup.DitherRA) {
        RestrictDitherToWest(dither, guide.calibration);
    }
    const double tx = SnapToGuideMode(state_.GuideMode, dither.DitherTargetX);
    const double ty = SnapToGuideMode(state_.GuideMode, dither.DitherTargetY);
    // The target fields are written directly, so `ShowTarget` is not called and the setup keeps
    // the undithered target.
    guide.calibration.GuideTargetX = static_cast<float>(tx);
    guide.calibration.GuideTargetY = static_cast<float>(ty);
    EngineLease engine(services_.engine);
    if (engine) {
        engine->SetGuideTarget(TruncateToInt(tx), TruncateToInt(ty));
    }
    state_.LastDitherClock = clock_.ProcessClockMs();
    // The error jumps with the target; that is no runaway.
    guard_.Reset();
    services_.log.Write(FormatC("Dither to %f %f", tx, ty));
}

void GuidingSession::ToggleTimeDither() {
    state_.TimeDither = !state_.TimeDither;
    if (state_.TimeDither) {
        // Switching timed dither off leaves the last dither time as it was.
        Guide().dither.LastDitherTime = clock_.Now() - kTimedDitherLead;
    }
    View().ShowTimeDither(state_.TimeDither);
}

void GuidingSession::ResetDitherTimer() {
    // Also snaps the current target to the guide mode and shows it, which writes it into the
    // setup.
    Guide().dither.LastDitherTime = clock_.Now() - kTimedDitherLead;
    Calibration& calibration = Guide().calibration;
    calibration.GuideTargetX =
        static_cast<float>(SnapToGuideMode(state_.GuideMode, calibration.GuideTargetX));
    calibration.GuideTargetY =
        static_cast<float>(SnapToGuideMode(state_.GuideMode, calibration.GuideTargetY));
    ShowTarget(calibration.GuideTargetX, calibration.GuideTargetY);
}

void GuidingSession::ToggleShift() {
    ScopeGuideState& guide = Guide();
    Calibration& calibration = guide.calibration;
    const double now = clock_.Now();
    // Switching on copies the session's shift rates and starts the shift clock now.
    if (!calibration.ShiftOn) {
        const SetupSessionValues& session = services_.setup.Session();
        calibration.ShiftRateE = session.ShiftRateEast;
        calibration.ShiftRateN = session.ShiftRateNorth;
        calibration.ShiftOn = true;
        calibration.ShiftStart = now;
        state_.ShiftOn = true;
        View().ShowShift(true);
        return;
    }
    // Where the shift has taken the target, for when the star cannot be seen.
    const PixelPoint moved = calibration.VirtualTarget(now);
    calibration.ShiftOn = false;
    state_.ShiftOn = false;
    View().ShowShift(false);
    state_.GuideStartMs = clock_.Counter();
    StarSample star;
    EngineLease engine(services_.engine);
    if (engine) {
        star = ReadStar(engine.Get());
    }
    if (star.HasStar()) {
        // Adding 0.5 before truncating rounds a positive coordinate to the nearest pixel: 12.6
        // becomes 13.
        guide.SetGuideTarget(static_cast<float>(TruncateToInt(star.x + 0.5)),
                             static_cast<float>(TruncateToInt(star.y + 0.5)));
    } else {
        guide.SetGuideTarget(static_cast<float>(moved.x), static_cast<float>(moved.y));
    }
    guide.ClearTotals();
}

void GuidingSession::ApplyShiftRates(double rateEast, double rateNorth) {
    Calibration& calibration = Guide().calibration;
    // During a shift a new rate goes through `UpdateShiftRate` with the current time; otherwise it
    // is only stored for the next time shift is switched on.
    if (calibration.ShiftOn) {
        calibration.UpdateShiftRate(rateEast, rateNorth, clock_.Now(), &services_.log);
    } else {
        calibration.ShiftRateE = SaturateToFloat(rateEast);
        calibration.ShiftRateN = SaturateToFloat(rateNorth);
    }
}

// Needs a driver and a live connection. The Dec backlash is converted at the current scale before
// the 300 ms quick-calibration timer starts.
void GuidingSession::QuickCalibrate() {
    GuideMount& mount = services_.mount;
    if (!mount.HasDriver()) {
        services_.prompt.Show(PromptKind::kWarning, kChooserMessage);
        return;
    }
    if (!mount.IsConnected()) {
        services_.prompt.Show(PromptKind::kWarning,
                              "You must have a connection to the telescope.  ASCOM, GPUSB, "
                              "QVUSB, AstroGene COM port, TOGA COM port, or LPT.  Go to Setup.");
        return;
    }
    Guide().ConvertDecLash(services_.setup.Data(), Scale());
    services_.scheduler.StartTimer(TimerId::kQuickCalibration, 300,
                                   [this] { OnTimer(TimerId::kQuickCalibration); });
}

void GuidingSession::UsePrevCal() {
    corvale::UsePrevCal(services_.setup, Guide().calibration, state_.CalibrationInProgress,
                        &services_.log);
    // After the stored calibration is restored, the session counts as calibrated and the guide
    // commands are enabled.
    state_.Calibrated = true;
    View().ShowCalibrated(true);
    View().EnableGuideCommands(true);
    EngineLease engine(services_.engine);
    if (engine) {
        engine->SetAxisAngles(Guide().calibration.WAngle, Guide().calibration.NAngle);
    }
}

void GuidingSession::MeridFlip() {
    corvale::MeridFlip(services_.setup, Guide().calibration, services_.mount, &services_.log);
    EngineLease engine(services_.engine);
    if (engine) {
        engine->SetAxisAngles(Guide().calibration.WAngle, Guide().calibration.NAngle);
    }
}

// Without an engine only the setup value changes. `StartGuiding` recomputes the angles later
// through `SetForPierside`.
void GuidingSession::SetRotatorAngle(float degrees) {
    services_.setup.Data().RotatorAngle = degrees;
    EngineLease engine(services_.engine);
    if (!engine) {
        return;
    }
    // The engine draws its axes from these angles, so it gets them once they follow the
    // new angle rather than the angles of the old one.
    SetForPierside(services_.setup, Guide().calibration, services_.mount, &services_.log);
    engine->SetAxisAngles(Guide().calibration.WAngle, Guide().calibration.NAngle);
}

void GuidingSession::SetLogging(bool on, std::uint32_t startMs) {
    state_.Logging = on;
    // Turning logging off keeps the last start time, which still goes to the mount as context.
    if (on) {
        state_.LogStartMs = startMs;
    }
    services_.mount.SetMoveDatagramContext(state_.LogStartMs, StatusFlags());
}

void GuidingSession::ApplySetup() {
    SetupModel& model = services_.setup;
    const double s = Scale();
    state_.GuideMode = model.Data().GuideMode;
    state_.Calibrated = model.Session().MountCalibrated;
    Guide().calibration.SetScale(s);
    // The Dec backlash is reconverted because the scale may have changed with the setup.
    Guide().ConvertDecLash(model.Data(), s);
    state_.Periodic.SetPeriod(model.Data().CorvaPeriod);
    const int height = Guide().calibration.FrameHeight;
    // The stored y is flipped back to image rows before snapping, as in `StartGuiding`.
    ShowTarget(SnapToGuideMode(state_.GuideMode, model.Data().GuideX),
               SnapToGuideMode(state_.GuideMode, height - 1 - model.Data().GuideY));
    ApplyShiftRates(model.Session().ShiftRateEast, model.Session().ShiftRateNorth);
    // The flag is one-shot: it is cleared here, so only the next `ApplySetup` after a request
    // resets the fitted models.
    if (fitResetRequested_) {
        fitResetRequested_ = false;
        state_.Periodic.Reset();
        state_.Drift.Reset();
    }
}

void GuidingSession::SetFrameSize(int width, int height) {
    Guide().ResetForFrameSize(width, height, &services_.log);
}

void GuidingSession::Close() {
    // Every timer the session can start is stopped before the close is logged.
    for (const TimerId id : {TimerId::kSessionTick, TimerId::kGuideStep, TimerId::kPeriodicStep,
                             TimerId::kCalibrationStep, TimerId::kQuickCalibration,
                             TimerId::kCenteringStep, TimerId::kMoveStep}) {
        services_.scheduler.StopTimer(id);
    }
    services_.log.Write("OnClose");
}

}  // namespace corvale
