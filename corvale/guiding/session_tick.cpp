/*
 * Runs each timer of the guide session: it reads the star from the engine, blanks readings of a
 * frame already used, and screens guiding readings for a lost star before handing the sample to
 * the centering, session-tick, guide-step or periodic handler. The session tick updates the
 * readout, the drift and periodic fits, the RMS error ring and the telemetry. The guide step runs
 * the runaway guard, sends the correction and reports it. All handlers share SessionState, whose
 * TickIdle flag is false while any of them runs.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "corvale/guiding/guide_mode.h"
#include "corvale/guiding/guiding_session.h"
#include "platform/c_format.h"
#include "platform/numeric_cast.h"

namespace corvale {

namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;
constexpr double kJitterRange = 20.0;      // pixels
// Compared with the squared distance so that centring needs no square root on the check.
constexpr double kCentredSquared = 625.0;  // 25 pixels

// Clears TickIdle for as long as a handler runs.
class BusyTick {
public:
    // Being an RAII object, the flag comes back to true on every return path of the handler, early
    // ones included.
    explicit BusyTick(SessionState& state) : state_(state) { state_.TickIdle = false; }
    ~BusyTick() { state_.TickIdle = true; }
    BusyTick(const BusyTick&) = delete;
    BusyTick& operator=(const BusyTick&) = delete;

private:
    SessionState& state_;
};

}  // namespace

// While ticks are disabled, every timer id is ignored, those that need no engine too.
void GuidingSession::OnTimer(TimerId id) {
    if (!state_.TickEnabled) {
        return;
    }
    BusyTick busy(state_);
    RunTimer(id);
}

// The first switch serves the ids that do not read the star; every other id needs an engine lease,
// and without one the timer does nothing.
void GuidingSession::RunTimer(TimerId id) {
    switch (id) {
        case TimerId::kCalibrationStep:
            calibration_.Step();
            return;
        case TimerId::kQuickCalibration:
            services_.scheduler.StopTimer(TimerId::kQuickCalibration);
            services_.prompt.Show(PromptKind::kInformation,
                                  "QuickCal has been deprecated.  Please use full calibration");
            return;
        case TimerId::kMoveStep:
            services_.mount.MoveStep();
            return;
        default:
            break;
    }
    EngineLease engine(services_.engine);
    if (!engine) {
        return;
    }
    StarSample star = ReadStar(engine.Get());
    frameMissing_ = false;
    if (options_.RequireNewFrame && (id == TimerId::kSessionTick || id == TimerId::kGuideStep)) {
        // A reading of the frame already used is no measurement: guiding on it would correct
        // the same error twice and the logs would show a frozen star as measured.
        std::int64_t& last = id == TimerId::kSessionTick ? tickFrameCounter_ : guideFrameCounter_;
        // A failed counter query counts as no new frame and leaves the stored counter unchanged.
        if (!NewFrameSince(engine.Get(), last)) {
            star = StarSample{};
            frameMissing_ = true;
        }
    }
    // Only guiding readings of a new frame are screened; centering and periodic steps get the raw
    // sample.
    if (state_.Guiding && !frameMissing_ &&
        (id == TimerId::kSessionTick || id == TimerId::kGuideStep)) {
        star = ScreenGuideStar(engine.Get(), star);
    }
    switch (id) {
        case TimerId::kCenteringStep:
            CenteringStep(star);
            return;
        case TimerId::kSessionTick:
            SessionTick(engine.Get(), star);
            return;
        case TimerId::kGuideStep:
            GuideStep(star);
            return;
        case TimerId::kPeriodicStep:
            PeriodicStep();
            return;
        default:
            return;
    }
}

// A reading that is not believable is a lost star for everything downstream: no pulse, no
// guide error, "no star" in the status for the monitor's alarm.
StarSample GuidingSession::ScreenGuideStar(starsift::IStarsift& engine, const StarSample& star) {
    const double now = clock_.Now();
    const double lockRadius = static_cast<double>(services_.setup.Data().LockRadius);
    // Lost state and its duration are read before Judge, so the "back" alert reports the length of
    // the outage that has just ended.
    const bool wasLost = guideStarCheck_.Lost();
    const double lostSeconds = guideStarCheck_.LostSeconds(now);
    const StarVerdict verdict = guideStarCheck_.Judge(star, now, lockRadius);
    if (verdict == StarVerdict::kAccepted) {
        if (wasLost) {
            // The runaway guard starts afresh, so streaks from before the outage cannot trip it.
            guard_.Reset();
            RaiseAlert(GuidingAlertKind::kStarBack,
                       FormatC("Guide star back after %.0f seconds; guiding goes on", lostSeconds));
        }
        return star;
    }
    if (!wasLost) {
        RaiseAlert(GuidingAlertKind::kStarLost,
                   FormatC("Guide star lost (%s); no guide pulses until it is back",
                           StarVerdictText(verdict)));
    }
    if (state_.Locked && guideStarCheck_.HasReference()) {
        // The lock stays where the star was, not on whatever the engine found instead.
        const PixelPoint held = guideStarCheck_.Reference();
        // Truncation to whole pixels: a reference of 312.8 sets the lock at 312.
        engine.SetLockPosition(TruncateToInt(held.x), TruncateToInt(held.y));
    }
    const double limit = options_.Safety.lostStarStopSeconds;
    // Asked again after Judge, so a reading that just failed counts in the time lost.
    if (guideStarCheck_.LostSeconds(now) > limit) {
        StopForSafety(GuidingAlertKind::kStarLostStop,
                      FormatC("Guiding stopped: the guide star has been lost for %.0f seconds "
                              "(clouds, or it left the frame).  Find the star and start "
                              "guiding again.",
                              limit));
    }
    // Widths and intensities are kept; only the position is set to -1, -1.
    StarSample lost = star;
    lost.x = -1;
    lost.y = -1;
    return lost;
}

void GuidingSession::RaiseAlert(GuidingAlertKind kind, const std::string& text) {
    services_.log.Write(text);
    // The telemetry hook gets the stored copy at the back of alerts_, not the argument.
    alerts_.push_back(GuidingAlert{kind, text});
    Telemetry().ReportAlert(alerts_.back());
}

void GuidingSession::StopForSafety(GuidingAlertKind kind, const std::string& text) {
    // The guide log line is written before StopGuiding, while the session still reports logging.
    if (state_.Logging) {
        Telemetry().WriteGuideLogText("# " + text + "\n");
    }
    RaiseAlert(kind, text);
    StopGuiding();
    services_.prompt.Show(PromptKind::kWarning, text);
}

// An error below one star width is within what seeing does; the guard waits for more.
double GuidingSession::GuardFloorPx() const {
    // Example: a floor of 1.5 px and a median FWHM of 3.2 px give 3.2 px.
    return std::max(options_.Safety.runawayFloorPx, guideStarCheck_.MedianFwhm());
}

StarSample GuidingSession::ReadStar(starsift::IStarsift& engine) {
    StarSample star;
    engine.GetStar(&star.x, &star.y, &star.background, &star.fwhm, &star.intensity);
    engine.GetStarQuality(&star.seeing, &star.totalIntensity, &star.gaussFwhm, &star.saturated,
                          &star.signalToNoise, &star.signalPixels, &star.backgroundDeviation);
    return star;
}

// Example: stored 41, engine reports 42, so true and the stored value becomes 42; a second call
// with 42 returns false.
bool GuidingSession::NewFrameSince(starsift::IStarsift& engine, std::int64_t& lastCounter) {
    std::int32_t counter = 0;
    if (!starsift::Succeeded(engine.GetFrameCounter(&counter))) {
        return false;
    }
    const bool fresh = counter != lastCounter;
    lastCounter = counter;
    return fresh;
}

double GuidingSession::Scale() const {
    return services_.setup.Derived().ArcSecPerPixel;
}

int GuidingSession::StackLength() const {
    // Example: 20 frames per second and a stack time of 0.5 s give 10 frames; a frame rate of 0
    // still gives 1.
    const double frames = state_.FrameRate * services_.setup.Data().StackTime;
    return std::max(1, TruncateToInt(frames));
}

void GuidingSession::SendStacking(starsift::IStarsift& engine) {
    const SetupData& setup = services_.setup.Data();
    engine.SetStacking(StackLength(), setup.AcceptFraction, setup.BkgThreshold,
                       static_cast<float>(state_.FrameRate));
}

void GuidingSession::MeasureFrameRate(starsift::IStarsift& engine) {
    const std::int64_t now = clock_.ProcessClockMs();
    // The rate is measured only once more than a second has passed since the last measurement.
    const std::int64_t elapsedMs = now - state_.FrameRateClock;
    if (elapsedMs <= 1000) {
        return;
    }
    std::int32_t counter = 0;
    engine.GetFrameCounter(&counter);
    state_.FrameRateClock = now;
    // A rate needs a previous count of at least one and a higher count now: 30 frames in 1500 ms
    // give 20 per second. Otherwise only the stored count moves on.
    if (state_.LastFrameCount >= 1 && counter > state_.LastFrameCount) {
        state_.FrameRate = (counter - state_.LastFrameCount) / (elapsedMs / 1000.0);
        View().ShowFrameRate(state_.FrameRate);
        // The stacking depth follows the frame rate, so it is resent with each new rate.
        SendStacking(engine);
    }
    state_.LastFrameCount = counter;
}

void GuidingSession::UpdatePositions(double west, double north, TickReadout& readout) {
    // The West offset is stored in EastPos as it stands; the deltas are taken against the
    // reference that ResetDrift sets.
    state_.EastPos = west;
    state_.NorthPos = north;
    state_.DeltaEast = state_.EastPos - state_.EastRef;
    state_.DeltaNorth = state_.NorthPos - state_.NorthRef;
    readout.positions =
        PositionReadout{state_.EastPos, state_.NorthPos, state_.DeltaEast, state_.DeltaNorth,
                        std::hypot(state_.DeltaEast, state_.DeltaNorth)};
}

void GuidingSession::FollowResetDrift() {
    if (state_.ResetDriftTicksLeft <= 0) {
        return;
    }
    state_.ResetDriftSumEast += state_.EastPos;
    state_.ResetDriftSumNorth += state_.NorthPos;
    // The reference is set only when the countdown reaches zero; the drift fit then restarts so
    // its slopes are measured from the new reference.
    if (--state_.ResetDriftTicksLeft == 0) {
        state_.EastRef = state_.ResetDriftSumEast / 10.0;
        state_.NorthRef = state_.ResetDriftSumNorth / 10.0;
        state_.Drift.Reset();
        services_.log.Write(FormatC("ResetDrift reference %f %f", state_.EastRef, state_.NorthRef));
    }
}

DriftReadout GuidingSession::FitDrift() {
    state_.Drift.Fit();
    DriftReadout drift;
    // Slopes are per second; times 60 gives per minute, as SessionSnapshot expects.
    drift.raDrift = state_.Drift.X.Slope() * 60.0;
    drift.decDrift = state_.Drift.Y.Slope() * 60.0;
    return drift;
}

PeriodicReadout GuidingSession::FitPeriodic() {
    PeriodicFit& fit = state_.Periodic;
    fit.Fit();
    return PeriodicReadout{fit.Phase() * kRadToDeg,
                           fit.Amplitude() * fit.Period() * 0.5 / std::numbers::pi};
}

SessionSnapshot GuidingSession::Snapshot(const StarSample& star, double now, double s) const {
    SessionSnapshot snap;
    snap.counterMs = clock_.Counter();
    snap.now = now;
    // Unsigned subtraction keeps the elapsed time right across the counter's wrap.
    snap.logTime = static_cast<std::uint32_t>(snap.counterMs - state_.LogStartMs) / 1000.0;
    snap.star = star;
    snap.arcsecPerPixel = s;
    const PixelPoint offset =
        services_.mount.GuideState().calibration.OffsetFromCentreArcsec(star.x, star.y, s);
    snap.west = offset.x;
    snap.north = offset.y;
    if (state_.Guiding) {
        // Left at zero when not guiding, so a stale error from an earlier run is not broadcast.
        snap.guideError = lastGuideError_;
    }
    snap.raDrift = state_.Drift.X.Slope() * 60.0;
    snap.decDrift = state_.Drift.Y.Slope() * 60.0;
    snap.periodicAmplitude =
        state_.Periodic.Amplitude() * state_.Periodic.Period() * 0.5 / std::numbers::pi;
    snap.periodicPhaseDeg = state_.Periodic.Phase() * kRadToDeg;
    // Seconds since the last dither on the process clock.
    snap.ditherAgeSeconds = (clock_.ProcessClockMs() - state_.LastDitherClock) / 1000.0;
    snap.frameMissing = frameMissing_;
    snap.guiding = state_.Guiding;
    snap.logging = state_.Logging;
    snap.locked = state_.Locked;
    snap.calibrated = state_.Calibrated;
    snap.guideMode = state_.GuideMode;
    snap.statusFlags = StatusFlags();
    return snap;
}

void GuidingSession::SessionTick(starsift::IStarsift& engine, const StarSample& star) {
    const double s = Scale();
    const double now = clock_.Now();
    ScopeGuideState& guide = Guide();
    Calibration& calibration = guide.calibration;
    const double width = calibration.FrameWidth;
    const double height = calibration.FrameHeight;
    const double x = star.x;
    const double y = star.y;

    MeasureFrameRate(engine);

    TickReadout readout;
    readout.x = x;
    readout.y = y;
    // The row is flipped for display: with a height of 480, y = 100 shows as 379.
    readout.yShown = (height - 1.0) - y;
    readout.fwhm = star.fwhm * s;
    readout.seeing = star.seeing * s;
    readout.intensity = star.intensity;
    // The jitter reference jumps to the star when it moves more than 20 px away, so jitter shows
    // small motion about where the star sits; the Y term is taken the other way round so that up
    // on screen is positive.
    double jx = x - state_.JitterRefX;
    if (std::fabs(jx) > kJitterRange) {
        state_.JitterRefX = x;
        jx = 0.0;
    }
    double jy = state_.JitterRefY - y;
    if (std::fabs(jy) > kJitterRange) {
        state_.JitterRefY = y;
        jy = 0.0;
    }
    readout.jitterX = jx;
    readout.jitterY = jy;
    readout.positionX = width > 0 ? x / width : 0.0;
    // Fraction of the frame height from the bottom: y = 100 of 480 gives 0.79.
    readout.positionY = height > 0 ? (height - y) / height : 0.0;
    readout.starFwhm = std::min(readout.fwhm, 8.0);
    // Intensity divided by 32 for the gauge.
    readout.starIntensity = star.intensity * 0.03125;
    readout.starSeeing = std::min(readout.seeing, 8.0);
    readout.frameMissing = frameMissing_;

    DitherState& dither = guide.dither;
    if (state_.TimeDither) {
        // The dither time advances by whole periods from the last one, not from now, so the
        // schedule does not slip with tick jitter.
        if (now - dither.LastDitherTime > dither.DitherPeriod) {
            DrawDither(dither, deviates_);
            dither.LastDitherTime += dither.DitherPeriod;
        }
        calibration.GuideTargetX = dither.DitherTargetX;
        calibration.GuideTargetY = dither.DitherTargetY;
    }

    const PixelPoint offset = calibration.OffsetFromCentreArcsec(x, y, s);
    const double west = offset.x;
    const double north = offset.y;
    // Positions of a lost star are no positions: the fits keep to real ones.
    const bool haveStar = star.HasStar();

    // Without guiding, status is sent at once; while guiding it waits until the guide error below
    // is updated so the snapshot carries it.
    if (!state_.Guiding) {
        Telemetry().SendStatus(Snapshot(star, now, s));
    }

    if (state_.Guiding) {
        if (haveStar) {
            UpdatePositions(west, north, readout);
        }
        // The error is taken even for a lost star, so the ring and status reflect each tick.
        lastGuideError_ = calibration.GuideError(x, y, s, now);
        const double ew2 = lastGuideError_.ew * lastGuideError_.ew;
        const double ns2 = lastGuideError_.ns * lastGuideError_.ns;
        state_.ErrorRingEW[static_cast<std::size_t>(state_.ErrorRingIndex)] = ew2;
        state_.ErrorRingNS[static_cast<std::size_t>(state_.ErrorRingIndex)] = ns2;
        // Sixteen slots in a ring; the RMS values below always divide by sixteen, however many
        // steps have filled it.
        state_.ErrorRingIndex = (state_.ErrorRingIndex + 1) % SessionState::kErrorRingSize;
        double sumEW = 0;
        double sumNS = 0;
        for (int i = 0; i < SessionState::kErrorRingSize; ++i) {
            sumEW += state_.ErrorRingEW[static_cast<std::size_t>(i)];
            sumNS += state_.ErrorRingNS[static_cast<std::size_t>(i)];
        }
        const double n = SessionState::kErrorRingSize;
        readout.guideError =
            GuideErrorReadout{lastGuideError_.ew, lastGuideError_.ns, std::sqrt(sumEW / n),
                              std::sqrt(sumNS / n), std::sqrt((sumEW + sumNS) / n)};
        // The pulse totals in pixels are turned into arc-seconds for the periodic and drift fits.
        const double eTot = guide.sums.ETot * s;
        state_.Periodic.AddSample(now, eTot);
        readout.periodic = FitPeriodic();
        state_.Drift.X.Add(now, eTot);
        state_.Drift.Y.Add(now, guide.sums.NTot * s);
        readout.drift = FitDrift();
        Telemetry().SendStatus(Snapshot(star, now, s));
        // Sends on the first guiding tick, then counts down 10 to 0, so every eleventh tick sends
        // again.
        if (state_.GuideParmsCountdown == 0) {
            state_.GuideParmsCountdown = 10;
            Telemetry().SendGuideParms();
        } else {
            --state_.GuideParmsCountdown;
        }
    }

    // Free drift while neither guiding nor logging: the fit takes positions relative to the
    // ResetDrift reference and reports its rate and angle too.
    if (!state_.Guiding && !state_.Logging && haveStar) {
        UpdatePositions(west, north, readout);
        state_.Drift.X.Add(now, state_.DeltaEast);
        state_.Drift.Y.Add(now, state_.DeltaNorth);
        DriftReadout drift = FitDrift();
        drift.rate = state_.Drift.Rate() * 60.0;
        drift.angleDeg = state_.Drift.Angle() * kRadToDeg;
        readout.drift = drift;
    }

    Telemetry().UpdateSharedPosition(Snapshot(star, now, s));

    if (state_.Logging) {
        if (haveStar) {
            UpdatePositions(west, north, readout);
            // While logging, the fits take the absolute West and North offsets; the fits run even
            // without a star so the readout stays filled.
            state_.Periodic.AddSample(now, west);
            state_.Drift.X.Add(now, west);
            state_.Drift.Y.Add(now, north);
        }
        readout.drift = FitDrift();
        readout.periodic = FitPeriodic();
        Telemetry().WriteTickRows(Snapshot(star, now, s));
    }

    if (haveStar) {
        FollowResetDrift();
    }
    View().ShowTick(readout);
}

void GuidingSession::GuideStep(const StarSample& star) {
    if (!state_.Guiding) {
        return;
    }
    // Paused reads skip everything but keep the guide timer running, so guiding resumes when the
    // pause ends.
    if (state_.ReadsPaused) {
        ArmGuideTimer();
        return;
    }
    const double s = Scale();
    const double now = clock_.Now();
    ScopeGuideState& guide = Guide();
    state_.Periodic.Fit();
    state_.Drift.Fit();
    CorrectionResult sent;
    // The seeing-aware law is fed every step, lost stars included, before any pulse is decided.
    ObserveForSeeingLaw(star, now);
    if (star.HasStar() && !state_.PulsesPaused) {
        const SetupData& setup = services_.setup.Data();
        guide.calibration.SetScale(s);
        const Calibration& c = guide.calibration;
        const PixelPoint target = c.VirtualTarget(now);
        const double dx = star.x - target.x;
        const double dy = star.y - target.y;
        // The pixel error turned into West and North pixels through the calibration matrix; with
        // the seeing-aware law, the law's own estimate replaces it.
        PixelPoint guarded{dx * c.WestX + dy * c.WestY, dx * c.NorthX + dy * c.NorthY};
        if (options_.Law == GuideLaw::kSeeingAware) {
            guarded = SeeingLawErrorPx(now);
        }
        // On a trip, guiding stops and the guide timer is not armed again.
        if (guard_.Observe(guarded.x, guarded.y, GuardFloorPx())) {
            StopForSafety(
                GuidingAlertKind::kRunaway,
                FormatC("Guiding stopped: the guide error on %s grew over %d corrections in a "
                        "row although the pulses pushed against it (%.1f arc-seconds now).  The "
                        "calibration may be wrong or an axis reversed, or the mount does not "
                        "follow the pulses.  Calibrate again before guiding.",
                        guard_.TrippedAxis() == 0 ? "RA" : "Dec",
                        guard_.Streak(guard_.TrippedAxis()), std::hypot(dx, dy) * s));
            return;
        }
        CorrectionContext context;
        context.guiding = true;
        context.sender = services_.pulseReporter;
        context.referenceMs = state_.LogStartMs;
        context.statusFlags = StatusFlags();
        context.now = now;
        if (options_.Law == GuideLaw::kSeeingAware) {
            sent = SeeingLawCorrection(context);
        } else {
            sent = CorrectMove(star.x - guide.calibration.GuideTargetX,
                               star.y - guide.calibration.GuideTargetY, setup.RAAgg, setup.DecAgg,
                               context, guide.calibration, guide.correction, guide.sums,
                               services_.mount);
        }
        // Pulse milliseconds times the calibration rate per second: 200 ms at a rate of 5 gives
        // 1.0.
        const double west = sent.ewMs * static_cast<double>(c.EWRate) * 0.001;
        const double north = sent.nsMs * static_cast<double>(c.NSRate) * 0.001;
        guard_.Corrected(west, north);
        // The star check is told how far the star was pushed, so a commanded move is not judged as
        // a jump.
        guideStarCheck_.AddCommandedMotion(std::hypot(west, north));
    }
    // The report is sent for every step while guiding, with zero pulses when none were sent.
    if (services_.events != nullptr) {
        ReportGuideStep(star, s, now, sent);
    }
    if (state_.Logging) {
        Telemetry().WriteGuideStepRows(Snapshot(star, now, s));
    }
    ArmGuideTimer();
    if (options_.CorvaGuiding) {
        // One periodic correction is scheduled after each guide step while CorvaGuiding is on.
        services_.scheduler.StartOneShot(TimerId::kPeriodicStep, GuidePeriodMs(500.0),
                                         [this] { OnTimer(TimerId::kPeriodicStep); });
    }
}

void GuidingSession::ReportGuideStep(const StarSample& star, double s, double now,
                                     const CorrectionResult& sent) {
    Calibration& calibration = Guide().calibration;
    const CorrectionState& sums = Guide().sums;
    GuideStepReport report;
    report.now = now;
    report.star = star;
    report.haveStar = star.HasStar();
    report.targetX = calibration.GuideTargetX;
    report.targetY = calibration.GuideTargetY;
    if (report.haveStar) {
        report.dx = star.x - report.targetX;
        report.dy = star.y - report.targetY;
        if (s > 0.0) {
            const GuideErrorArcsec error = calibration.GuideError(star.x, star.y, s, now);
            report.westPx = error.ew / s;
            report.northPx = error.ns / s;
        }
        report.correctionWestPx = sent.ewMs != 0 ? sums.CorW : 0.0;
        report.correctionNorthPx = sent.nsMs != 0 ? sums.CorN : 0.0;
    }
    report.ewMs = sent.ewMs;
    report.nsMs = sent.nsMs;
    report.pulsesHeld = state_.PulsesPaused;
    services_.events->OnGuideStep(report);
}

void GuidingSession::PeriodicStep() {
    // Stopped first so the timer acts as a one-shot whether the step then runs or returns early.
    services_.scheduler.StopTimer(TimerId::kPeriodicStep);
    if (!state_.Guiding || !options_.CorvaGuiding || state_.PulsesPaused) {
        return;
    }
    const SetupData& setup = services_.setup.Data();
    const double s = Scale();
    if (!(s > 0.0)) {
        return;
    }
    const double now = clock_.Now();
    const double period = setup.GuidePeriod;
    // The prediction looks one guide period plus the input lag ahead, to when the correction will
    // take effect.
    const double rate = state_.Periodic.Predict(now + period + setup.InputLag);
    // Predicted rate over one period, in pixels, scaled by the aggression: 0.2 × 2 / 1.5 × 0.5
    // gives about 0.133 px.
    const double pixels = rate * period / s * setup.CorvaAggression;
    ScopeGuideState& guide = Guide();
    CorrectionContext context;
    context.guiding = true;
    context.sender = services_.pulseReporter;
    context.referenceMs = 0;
    context.statusFlags = StatusFlags();
    context.now = now;
    // Only the RA axis gets a periodic correction; North stays zero.
    const CorrectionResult sent = MoveScope(pixels, 0.0, true, context, guide.calibration,
                                            guide.correction, guide.sums, services_.mount);
    guideStarCheck_.AddCommandedMotion(sent.ewMs * static_cast<double>(guide.calibration.EWRate) *
                                       0.001);
}

void GuidingSession::CenteringStep(const StarSample& star) {
    if (state_.Guiding) {
        return;
    }
    // Without a star there is nothing to centre: wait for it rather than drive blindly.
    if (!star.HasStar()) {
        return;
    }
    ScopeGuideState& guide = Guide();
    const Calibration& calibration = guide.calibration;
    const double dx = star.x - calibration.CentreX;
    const double dy = star.y - calibration.CentreY;
    const double d2 = dx * dx + dy * dy;
    // Within 25 px of the calibration centre, centering ends: timer stopped, calibration mode
    // cleared and the box closed.
    if (d2 <= kCentredSquared) {
        services_.scheduler.StopTimer(TimerId::kCenteringStep);
        state_.CalibMode = 0;
        services_.centeringBox.Close(kProgressDone);
        return;
    }
    const SetupData& setup = services_.setup.Data();
    const double d = std::sqrt(d2);
    // Step size is set by the weaker axis, so both axes move by an amount each can follow.
    const double m = std::min(setup.RAAgg * static_cast<double>(calibration.EWRate),
                              setup.DecAgg * static_cast<double>(calibration.NSRate));
    CorrectionContext context;
    context.now = clock_.Now();
    // Each step goes 0.4 × m along the direction from the centre to the star: dx = 30, dy = 40 and
    // m = 10 give 2.4 and 3.2, so the star closes in over several steps rather than overshooting.
    CorrectMove(0.4 * m * dx / d, 0.4 * m * dy / d, setup.RAAgg, setup.DecAgg, context, calibration,
                guide.correction, guide.sums, services_.mount);
}

}  // namespace corvale
