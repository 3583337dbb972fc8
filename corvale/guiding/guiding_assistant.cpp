/*
 * Runs a guiding-assistant session as a chain of scheduler callbacks on one timer id, so nothing
 * blocks. Start arms a repeating poll that collects the star positions of new frames until the
 * requested seconds have passed. FinishWatching then analyses them and either finishes or starts
 * the Dec backlash test. Each backlash step is a pulse, a settle wait, a one-second read window
 * and a decision in NextBacklashStep, and the test ends with a pulse that returns the star. Finish
 * is the common end: it stops the timer, builds and logs the recommendation, may apply it and
 * calls the finished handler.
 */
#include "corvale/guiding/guiding_assistant.h"

#include <algorithm>
#include <cmath>

#include "platform/c_format.h"

namespace corvale {

namespace {

// The watching phase reads new frames every 250 ms. The analysis uses the frames' own times, so
// the poll rate only sets how soon the run ends after its time is up.
constexpr std::uint32_t kPollMs = 250;
// This is added to the pulse length in Pulse and ReturnStar, so the star is read only once the
// mount has stopped moving.
constexpr std::uint32_t kSettleMs = 500;    // after a pulse, before the star is measured
constexpr std::uint32_t kMeasureMs = 1000;  // frames averaged for one position
// Axes uses this when CorvaPeriod is zero or less, and FinishWatching then adds a note saying so.
constexpr double kTypicalWormPeriod = 480;  // seconds, when the setup names none
// A step counts as steady when it moves at least this share of the expected move. For example,
// with expectedMove_ at 2.0", any step of 1.2" or more counts.
constexpr double kSteadyShare = 0.6;        // of the expected move: the gears are engaged
constexpr int kSteadyPulses = 2;
// South gets more pulses than North because its first pulses after the reversal go into taking up
// the slack.
constexpr int kMaxNorthPulses = 8;
constexpr int kMaxSouthPulses = 12;
// Caps the return pulse in ReturnStar at 10 s, whatever the net offset is.
constexpr int kMaxReturnMs = 10000;

}  // namespace

GuidingAssistant::~GuidingAssistant() {
    // The scheduled lambdas capture this, so the timer must be stopped before the object goes
    // away.
    if (Running()) {
        p_.scheduler.StopTimer(kTimer);
    }
}

double GuidingAssistant::Now() const {
    return static_cast<double>(p_.clock.ProcessClockMs()) / 1000.0;
}

bool GuidingAssistant::Busy(std::string* why) const {
    if (p_.state.Guiding) {
        *why = "guiding is on";
        return true;
    }
    if (p_.state.CalibMode != 0) {
        *why = "a calibration is running";
        return true;
    }
    return false;
}

bool GuidingAssistant::Start(const AssistantOptions& options, std::string* why) {
    std::string reason;
    if (Running()) {
        reason = "the guiding assistant is already running";
    } else if (!(options.seconds >= 5)) {
        reason = "the guiding assistant needs at least 5 seconds";
    } else {
        // Busy fills reason only when guiding or calibrating; an empty reason means the run may
        // start.
        Busy(&reason);
    }
    if (!reason.empty()) {
        if (why != nullptr) {
            *why = reason;
        }
        return false;
    }
    // The previous measurement_, recommendation_ and hasResult_ stay readable until Finish
    // replaces them.
    options_ = options;
    phase_ = Phase::kWatching;
    samples_.clear();
    steps_.clear();
    {
        EngineLease engine(p_.engine);
        std::int32_t counter = 0;
        if (engine) {
            // Asking the engine for its counter is what gets frames analysed; the value itself is
            // not used.
            engine->GetFrameCounter(&counter);  // frames due so far belong to before the start
        }
    }
    // Reading from 0 with no destination skips every frame already in the history and returns the
    // position to read from next, so the samples start with this run.
    seen_ = p_.frames.ReadSince(0, nullptr);
    // Progress and Poll measure elapsed time from this value, and DecPosition takes drift out
    // relative to it.
    startTime_ = Now();
    p_.log.Write(FormatC("Guiding assistant started: %.0f s%s", options.seconds,
                         options.measureBacklash ? ", then the Dec backlash test" : ""));
    // This is a repeating timer; FinishWatching and Finish stop it, and the backlash test then
    // reuses kTimer for one-shots.
    p_.scheduler.StartTimer(kTimer, kPollMs, [this] { Poll(); });
    return true;
}

void GuidingAssistant::Cancel() {
    if (Running()) {
        // During the backlash test, Finish keeps the watch results and notes the cancellation on
        // the backlash. Earlier, it replaces the whole measurement.
        Finish("cancelled");
    }
}

double GuidingAssistant::Progress() const {
    if (phase_ == Phase::kIdle) {
        return hasResult_ ? 1.0 : 0.0;
    }
    if (phase_ == Phase::kBacklash) {
        return 1.0;
    }
    // For example, 60 s into a 120 s run gives 0.5.
    return std::clamp((Now() - startTime_) / options_.seconds, 0.0, 1.0);
}

std::string GuidingAssistant::Activity() const {
    switch (phase_) {
        case Phase::kIdle:
            return hasResult_ ? "done" : "idle";
        case Phase::kWatching:
            return FormatC("watching the star: %.0f of %.0f s, %zu frames", Now() - startTime_,
                           options_.seconds, samples_.size());
        case Phase::kBacklash:
            // steps_ holds completed steps, so the pulse under way is one more.
            return FormatC("Dec backlash test: pulse %zu", steps_.size() + 1);
    }
    return {};
}

void GuidingAssistant::ReadFrames(std::vector<FrameStar>* into) {
    {
        EngineLease engine(p_.engine);
        std::int32_t counter = 0;
        if (engine) {
            engine->GetFrameCounter(&counter);
        }
    }
    // A null into only advances seen_, which discards the frames up to now.
    seen_ = p_.frames.ReadSince(seen_, into);
}

void GuidingAssistant::Poll() {
    std::string why;
    if (Busy(&why)) {
        Finish("stopped: " + why);
        return;
    }
    if (phase_ != Phase::kWatching) {
        return;
    }
    ReadFrames(&samples_);
    // The run ends at the first poll after the requested time, so it may run up to one poll
    // interval longer.
    if (Now() - startTime_ >= options_.seconds) {
        FinishWatching();
    }
}

AssistantAxes GuidingAssistant::Axes() const {
    AssistantAxes axes;
    const Calibration& calibration = p_.mount.GuideState().calibration;
    // Start-up always rebuilds a calibration from the setup; only a measured one tells RA from
    // Dec. A saved one carries the calibration factor it measured (never exactly 1).
    axes.calibrated =
        p_.setup.Session().CalibrationRunCompleted || p_.setup.Data().CalFactor != 1.0f;
    if (axes.calibrated) {
        axes.westX = calibration.WestX;
        axes.westY = calibration.WestY;
        axes.northX = calibration.NorthX;
        axes.northY = calibration.NorthY;
    }
    axes.arcsecPerPixel = p_.setup.Derived().ArcSecPerPixel;
    axes.declinationDeg = p_.setup.Data().Declination;
    axes.wormPeriodSeconds =
        p_.setup.Data().CorvaPeriod > 0 ? p_.setup.Data().CorvaPeriod : kTypicalWormPeriod;
    return axes;
}

void GuidingAssistant::FinishWatching() {
    // The timer is stopped first so that no poll fires during the analysis or the backlash test.
    p_.scheduler.StopTimer(kTimer);
    measurement_ = AnalyseStarMotion(samples_, Axes());
    if (p_.setup.Data().CorvaPeriod <= 0 && measurement_.periodicKnown) {
        measurement_.notes.push_back(FormatC(
            "no drive period in the setup (CorvaPeriod): %.0f s assumed", kTypicalWormPeriod));
    }
    // The backlash test needs a valid watch, because its pulse size comes from the measured seeing
    // and its positions have the measured Dec drift taken out.
    if (options_.measureBacklash && measurement_.valid) {
        StartBacklash();
        return;
    }
    Finish(std::string());
}

void GuidingAssistant::Finish(const std::string& problem) {
    p_.scheduler.StopTimer(kTimer);
    const Phase was = phase_;
    phase_ = Phase::kIdle;
    if (!problem.empty()) {
        // A problem during the backlash test keeps the watch results. Any earlier problem empties
        // the measurement, so the recommendation comes out invalid.
        if (was == Phase::kBacklash) {
            measurement_.backlash.note = problem;
        } else {
            measurement_ = AssistantMeasurement{};
            measurement_.problem = problem;
        }
    }
    // This runs for an invalid measurement too, in which case RecommendGuideSettings returns an
    // invalid recommendation.
    recommendation_ = RecommendGuideSettings(measurement_, p_.setup.Data());
    hasResult_ = true;
    for (const std::string& line : AssistantReportLines(measurement_, recommendation_)) {
        p_.log.Write(line);
    }
    // A run cut short (cancelled, guiding started) changes nothing.
    if (options_.apply && recommendation_.valid && problem.empty()) {
        ApplyResult();
    }
    if (finished_) {
        finished_(measurement_, recommendation_);
    }
}

bool GuidingAssistant::ApplyResult() {
    if (!hasResult_ || !recommendation_.valid) {
        return false;
    }
    ApplyGuideRecommendation(recommendation_, p_.setup);
    p_.log.Write(
        FormatC("Guiding assistant applied StackTime %.2f GuidePeriod %.2f RAAgg %.2f "
                "DecAgg %.2f MinMove %.0f",
                recommendation_.StackTime, recommendation_.GuidePeriod, recommendation_.RAAgg,
                recommendation_.DecAgg, recommendation_.MinMove));
    if (applied_) {
        applied_();
    }
    return true;
}

// --- The Dec backlash test ---

void GuidingAssistant::StartBacklash() {
    BacklashMeasurement& lash = measurement_.backlash;
    const Calibration& calibration = p_.mount.GuideState().calibration;
    // NSRate times the image scale gives speed_ in arc-seconds per second of pulse.
    speed_ = calibration.NSRate * p_.setup.Derived().ArcSecPerPixel;
    // The negated test also rejects a NaN speed. skyAxes is false when there was no measured
    // calibration.
    if (!measurement_.skyAxes || !(speed_ > 0)) {
        lash.note = "needs a calibration";
        // An empty problem keeps the watch measurement and its recommendation, and the note tells
        // why there is no backlash figure.
        Finish(std::string());
        return;
    }
    phase_ = Phase::kBacklash;
    // Steps large against the seeing left in a one-second mean, so one step tells engaged
    // gears from slack ones.
    const double perSecond =
        measurement_.seeingRms[1] / std::sqrt(std::max(1.0, measurement_.frameRate));
    // For example, with a Dec seeing of 1.0" at 25 fps, perSecond is 0.2", so the step is max(2,
    // 2.0) = 2". At a speed of 5"/s that gives a 400 ms pulse.
    const double step = std::max(2.0, 10.0 * perSecond);
    pulseMs_ = std::clamp(static_cast<int>(std::lround(step / speed_ * 1000.0)), 100, 5000);
    // expectedMove_ is worked out from the clamped pulse, so it matches what the mount will
    // actually do.
    expectedMove_ = speed_ * pulseMs_ / 1000.0;
    stage_ = LashStage::kNorth;
    pulses_ = 0;
    steady_ = 0;
    // A lastPulse_ of 0 tells TakePosition that its first reading is the baseline.
    lastPulse_ = 0;
    p_.log.Write(FormatC("Guiding assistant: Dec backlash test with %d ms pulses (%.2f\")",
                         pulseMs_, expectedMove_));
    // The first position is measured before any pulse is sent.
    MeasureAfterPulse();
}

void GuidingAssistant::Pulse(int nsMs) {
    lastPulse_ = nsMs;
    ++pulses_;
    // The E/W part is 0, and a positive nsMs pulses North.
    p_.mount.DispatchCorrection(0, nsMs, nullptr, p_.clock.MillisecondCounter(), 0);
    p_.scheduler.StartOneShot(kTimer, static_cast<std::uint32_t>(std::abs(nsMs)) + kSettleMs,
                              [this] { MeasureAfterPulse(); });
}

void GuidingAssistant::MeasureAfterPulse() {
    std::string why;
    if (Busy(&why)) {
        Finish("stopped: " + why);
        return;
    }
    ReadFrames(nullptr);
    // mark_ records where the one-second read window starts. TakePosition rewinds seen_ to mark_
    // to read exactly the frames since then.
    mark_ = seen_;
    p_.scheduler.StartOneShot(kTimer, kMeasureMs, [this] { TakePosition(); });
}

// Mean position along the North vector, with the measured Dec drift taken out.
double GuidingAssistant::DecPosition(const std::vector<FrameStar>& samples, double* time) const {
    const AssistantAxes axes = Axes();
    double sum = 0;
    double sumTime = 0;
    int count = 0;
    for (const FrameStar& star : samples) {
        if (star.found) {
            // Each found star is projected onto the calibration's North vector and converted to
            // arc-seconds.
            sum += axes.arcsecPerPixel * (star.x * axes.northX + star.y * axes.northY);
            sumTime += star.time;
            ++count;
        }
    }
    if (count == 0) {
        return NAN;
    }
    *time = sumTime / count;
    // drift[1] is in arc-seconds per minute. For example, a drift of 0.6"/min read 100 s after the
    // start takes 1.0" off the position.
    return sum / count - measurement_.drift[1] / 60.0 * (*time - startTime_);
}

void GuidingAssistant::TakePosition() {
    std::vector<FrameStar> recent;
    seen_ = mark_;
    ReadFrames(&recent);
    double time = 0;
    const double position = DecPosition(recent, &time);
    // A window with no found star gives NaN, and the test ends.
    if (std::isnan(position)) {
        Finish("the star was lost during the backlash test");
        return;
    }
    if (stage_ == LashStage::kDone) {
        Finish(std::string());
        return;
    }
    if (lastPulse_ == 0) {
        start_ = last_ = position;
        // The baseline becomes both the start and the last position, and the first North pulse
        // follows.
        Pulse(pulseMs_);
        return;
    }
    NextBacklashStep(position);
}

// A North pulse moves the star against the North vector, a South pulse along it.
void GuidingAssistant::NextBacklashStep(double position) {
    // For example, if last_ is 10.0 and a North pulse leaves the star at 8.1, moved is 1.9.
    const double moved = (lastPulse_ > 0 ? -1.0 : 1.0) * (position - last_);
    steps_.push_back(BacklashStep{lastPulse_, moved});
    last_ = position;
    // Any short step resets the count, so only consecutive steady steps end a stage.
    steady_ = moved >= kSteadyShare * expectedMove_ ? steady_ + 1 : 0;
    BacklashMeasurement& lash = measurement_.backlash;
    if (stage_ == LashStage::kNorth) {
        if (steady_ >= kSteadyPulses) {
            stage_ = LashStage::kSouth;
            // The South motion is measured from the last North position. pulses_ restarts so that
            // it counts South pulses only.
            startOfSouth_ = position;
            pulses_ = 0;
            steady_ = 0;
            Pulse(-pulseMs_);
        } else if (pulses_ >= kMaxNorthPulses) {
            lash.note = "the star did not move steadily North";
            ReturnStar();
        } else {
            Pulse(pulseMs_);
        }
        return;
    }
    if (stage_ == LashStage::kSouth) {
        if (steady_ >= kSteadyPulses) {
            const double movedSouth = position - startOfSouth_;
            // For example, 4 South pulses expected to move 2.0" each (8.0" in all) that moved only
            // 4.5" lose 3.5". At 5"/s that is 700 ms of backlash.
            const double lost = std::max(0.0, pulses_ * expectedMove_ - movedSouth);
            lash.measured = true;
            lash.arcsec = lost;
            lash.milliseconds = lost / speed_ * 1000.0;
            ReturnStar();
        } else if (pulses_ >= kMaxSouthPulses) {
            lash.note =
                FormatC("the star did not move steadily South within %d pulses", kMaxSouthPulses);
            ReturnStar();
        } else {
            Pulse(-pulseMs_);
        }
        return;
    }
    Finish(std::string());
}

// Back to where the test found the star: the pulses' net motion, undone in one pulse (plus the
// slack when it reverses the last direction).
void GuidingAssistant::ReturnStar() {
    stage_ = LashStage::kReturn;
    const double net = last_ - start_;  // along the North vector
    double ms = std::fabs(net) / speed_ * 1000.0;
    // Positions are along the North vector, so a positive offset needs a North pulse. For example,
    // +1.5" at 5"/s gives a 300 ms North pulse.
    int direction = net > 0 ? 1 : -1;  // a North pulse undoes motion along the North vector
    // The measured slack is added only when this North pulse reverses a South one. With the 700 ms
    // above, the return pulse becomes 1000 ms.
    if (direction > 0 && lastPulse_ < 0 && measurement_.backlash.measured) {
        ms += measurement_.backlash.milliseconds;
    }
    const int pulse = std::min(kMaxReturnMs, static_cast<int>(std::lround(ms)));
    // kDone is set before the pulse is sent, and the one-shot below calls Finish directly, with no
    // further reading.
    stage_ = LashStage::kDone;
    // Offsets under 20 ms of pulse are left as they are, and no pulse is sent.
    if (pulse < 20) {
        Finish(std::string());
        return;
    }
    p_.log.Write(FormatC("Guiding assistant: returning the star with a %d ms %s pulse", pulse,
                         direction > 0 ? "North" : "South"));
    lastPulse_ = direction * pulse;
    p_.mount.DispatchCorrection(0, lastPulse_, nullptr, p_.clock.MillisecondCounter(), 0);
    p_.scheduler.StartOneShot(kTimer, static_cast<std::uint32_t>(pulse) + kSettleMs,
                              [this] { Finish(std::string()); });
}

}  // namespace corvale
