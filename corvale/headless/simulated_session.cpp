/*
 * Assembles a whole Corvale session on a virtual clock and scheduler around a simulated mount and
 * a feed-driven simulated camera, then runs calibration, guiding, dithers and pier flips on
 * command while gathering what the program measured beside what the simulator knows. Create builds
 * the object and Build wires the live session to the simulated parts, starts a truth timer and
 * runs two settle seconds. Three paths feed the statistics: the View records the program's guide
 * error per tick, SampleTruth samples the true error and an unpulsed twin mount's drift while
 * guiding, and the mount's pulse observer counts pulses. Guiding time is kept jointly by
 * StartGuiding and View::ShowGuiding through guidingActive_, guideStartMs_ and guideMs_, so
 * guiding started or ended from anywhere is timed once. GuidingResult and FillSummary read it all
 * out.
 */
#include "corvale/headless/simulated_session.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <numbers>

#include "corvale/guiding/relay_session_view.h"
#include "corvale/mount/driver_factory.h"
#include "corvale/session/setup_override.h"
#include "corvale/telemetry/engine_version.h"
#include "corvale/telemetry/scope_mover_telemetry_mount.h"
#include "corvale/telemetry/telemetry_hub.h"
#include "platform/c_format.h"
#include "platform/user_folder.h"
#include "starsift/engine/mode_flags.h"

namespace corvale {

namespace {

constexpr std::uint32_t kCounterAtStart = 1'000'000;
// SampleTruth runs on this period, so while guiding ten truth samples are taken per simulated
// second.
constexpr std::uint32_t kTruthPeriodMs = 100;
constexpr auto kTruthTimer = static_cast<TimerId>(40);
constexpr double kSettleSeconds = 2.0;
constexpr double kFlipSettleSeconds = 3.0;
constexpr const char* kSimDriverAddress = "sim://";
constexpr const char* kFreshSetupName = "HeadlessSetup.qv";

// std::time has whole-second resolution, so the milliseconds part of this value is always zero.
std::int64_t MachineUnixMs() {
    return static_cast<std::int64_t>(std::time(nullptr)) * 1000;
}

// tm_gmtoff is in seconds east of UTC, so 3600 gives 60 minutes; a failing localtime_r counts as
// UTC with offset 0.
int MachineLocalOffsetMinutes(std::int64_t unixMs) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    return static_cast<int>(local.tm_gmtoff / 60);
}

// Only the machine-time case reads a local offset; a configured start time leaves
// localOffsetMinutes at the Start default.
VirtualClock::Start ClockStart(const SimulatedSessionConfig& config) {
    VirtualClock::Start start;
    start.counter = kCounterAtStart;
    if (config.startUnixMs != 0) {
        start.unixMs = config.startUnixMs;
    } else {
        start.unixMs = MachineUnixMs();
        start.localOffsetMinutes = MachineLocalOffsetMinutes(start.unixMs);
    }
    return start;
}

// Degrees per second become arc-seconds per second, e.g. 0.002 gives 7.2; a failed reply counts as
// a zero rate, so the true rates derived from it come out as zero rather than failing.
double SkyRateArcsecPerSecond(const sim::SimReply<double>& degreesPerSecond) {
    return degreesPerSecond.Ok() ? degreesPerSecond.value * 3600.0 : 0.0;
}

}  // namespace

// What the main window would show: the summary takes what it needs, a window gets it all.
class SimulatedSession::View final : public RelaySessionView {
public:
    explicit View(SimulatedSession& owner) : RelaySessionView(owner.config_.view), owner_(owner) {}

    // The tick is recorded for the summary before the base class passes it on, so the summary sees
    // it first.
    void ShowTick(const TickReadout& readout) override {
        Record(readout);
        RelaySessionView::ShowTick(readout);
    }
    void ShowGuiding(bool on) override {
        // Guiding may also end by itself (a lost star, the runaway guard).
        if (!on && owner_.guidingActive_) {
            owner_.guidingActive_ = false;
            // Only the finished span is added; GuidingResult adds a span still running itself.
            owner_.guideMs_ += owner_.clock_.ElapsedMs() - owner_.guideStartMs_;
        }
        // Guiding may also be started by others (an imaging suite).
        if (on && !owner_.guidingActive_) {
            owner_.guidingRan_ = true;
            owner_.guidingActive_ = true;
            owner_.guideStartMs_ = owner_.clock_.ElapsedMs();
        }
        RelaySessionView::ShowGuiding(on);
    }

private:
    // Counts only ticks that carry a guide error while the live session is guiding. Ticks with no
    // frame are skipped entirely, a negative star position counts as a tick without a star, and
    // everything else adds its east-west and north-south error to measured_.
    void Record(const TickReadout& readout) {
        if (!readout.guideError || !owner_.live_ || !owner_.live_->State().Guiding) {
            return;
        }
        if (readout.frameMissing) {
            return;
        }
        if (readout.x < 0 || readout.y < 0) {
            ++owner_.ticksWithoutStar_;
            return;
        }
        owner_.measured_.Add(readout.guideError->ew, readout.guideError->ns);
    }

    SimulatedSession& owner_;
};

// Construction cannot fail but Build can; on failure the half-built session is destroyed through
// the unique_ptr, and its destructor's Close copes with a null live_.
std::unique_ptr<SimulatedSession> SimulatedSession::Create(const SimulatedSessionConfig& config,
                                                           std::string* error) {
    std::unique_ptr<SimulatedSession> session(new SimulatedSession(config));
    if (!session->Build(error)) {
        return nullptr;
    }
    return session;
}

// Member order matters here: clock_ is built before debugLog_, which takes it, and nullStream_
// before prompt_, which may bind to it. The debug log path is empty when writing is off or no user
// folder is given. A stream with a null buffer is in a bad state, so anything written to it is
// dropped.
SimulatedSession::SimulatedSession(const SimulatedSessionConfig& config)
    : config_(config),
      clock_(ClockStart(config)),
      debugLog_(config.writeDebugLog && !config.userFolder.empty()
                    ? DebugLog::PathIn(config.userFolder)
                    : std::string(),
                clock_),
      prompt_(&debugLog_, config.messages != nullptr ? *config.messages : nullStream_) {}

SimulatedSession::~SimulatedSession() {
    Close();
}

// closed_ makes a second call a no-op, and live_ is null when Build failed early.
void SimulatedSession::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (live_) {
        live_->Close();
    }
}

void SimulatedSession::Note(const std::string& text) {
    debugLog_.Write(text);
    if (config_.messages != nullptr) {
        *config_.messages << text << "\n";
    }
}

// The capture provider takes *mount_, so the mounts come first. The twin has the same options but
// gets no pulse observer and is never handed to the live session, so its pointing is the drift
// without guiding. The capture's scale callback reads adjusted_, which stays null until
// AdjustSetup runs inside LiveSession::Create; earlier calls get 1.0.
bool SimulatedSession::Build(std::string* error) {
    mount_ = std::make_unique<sim::SimMount>(clock_, config_.mount);
    unguidedTwin_ = std::make_unique<sim::SimMount>(clock_, config_.mount);
    mount_->SetPulseObserver([this](const sim::SimPulseEvent& pulse) { CountPulse(pulse); });
    captures_ = std::make_unique<FeedCaptureProvider>(
        clock_, *mount_, config_.camera, config_.documentsFolder,
        [this] { return adjusted_ != nullptr ? adjusted_->Derived().ArcSecPerPixel : 1.0; });
    view_ = std::make_unique<View>(*this);

    LiveSessionConfig live;
    live.userFolder = config_.userFolder;
    live.documentsFolder = config_.documentsFolder;
    live.writeDebugLog = config_.writeDebugLog;
    live.processWorkingDirectory = config_.processWorkingDirectory;
    live.setupFile = config_.setupFile;
    live.freshSetupName = kFreshSetupName;
    live.setupSettings = config_.setupSettings;
    live.adjustSetup = [this](SetupModel& model) { AdjustSetup(model); };
    live.loadSetup = config_.loadSetup;
    // A run of the simulator disturbs nobody: no remote channel (a window opens its own), and a
    // shared block only when asked for.
    live.remoteSocketPath = std::nullopt;
    live.sharedBlockName = config_.sharedBlockName;
    live.captures = captures_.get();
    live.inProcessMount.mount = mount_.get();
    // Waits requested by the in-process mount advance the virtual scheduler instead of blocking
    // real time.
    live.inProcessMount.wait = [this](std::uint32_t ms) { scheduler_.Sleep(ms); };
    live.guiding.CorvaGuiding = config_.periodicCorrection;
    live.guiding.Law = config_.guideLaw;
    live.stackMode = config_.stackMode;
    live.ditherSeed = config_.ditherSeed;
    // The mount is not moved before the run asks for it.
    live.testPulseAsync = false;

    LiveSessionHost host{clock_, scheduler_, PromptInUse()};
    host.view = view_.get();
    host.calibrationBox =
        config_.calibrationBox != nullptr ? config_.calibrationBox : &calibrationBox_;
    host.centeringBox = config_.centeringBox != nullptr ? config_.centeringBox : &centeringBox_;
    host.commentPrompt = config_.commentPrompt;
    host.messages = config_.messages;
    std::string reason;
    // On failure the live session's reason is passed on unchanged to the caller.
    live_ = LiveSession::Create(live, host, &reason);
    if (!live_) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    }
    // Creation can succeed with a mover that is not connected, so this is checked separately.
    if (!Mover().IsUsable() || !Mover().IsConnected()) {
        if (error != nullptr) {
            *error = "the simulated mount did not connect";
        }
        return false;
    }
    setupFile_ = live_->SetupFile();
    Log().Write(config_.view != nullptr ? "Corvale window on the sky simulator"
                                        : "Corvale headless session on the sky simulator");
    // The truth timer starts only after the session is complete, and the settle run lets the
    // program take its first frames before any command.
    scheduler_.StartTimer(kTruthTimer, kTruthPeriodMs, [this] { SampleTruth(); });
    Run(kSettleSeconds);
    return true;
}

// The simulated camera is what the capture delivers, the simulated mount what sim:// drives.
void SimulatedSession::AdjustSetup(SetupModel& model) {
    SetupData& data = model.Data();
    // Kept so the capture's scale callback can read the setup's derived arc-seconds per pixel.
    adjusted_ = &model;
    data.CameraWidth = config_.camera.width;
    data.CameraHeight = config_.camera.height;
    data.CameraName = FeedCaptureProvider::kCameraName;
    data.ASCOMScopeName = kSimDriverAddress;
    data.ConnectToASCOM = true;
    SetupSessionValues& session = model.Session();
    // The flip flags are ORed in, so a flag set in the loaded setup stays set and the config can
    // only add flags.
    session.Rot180OnFlip = session.Rot180OnFlip || config_.rot180OnFlip;
    session.NSRevOnFlip = session.NSRevOnFlip || config_.nsRevOnFlip;
    session.EWRevOnFlip = session.EWRevOnFlip || config_.ewRevOnFlip;
}

// Rounds to whole milliseconds, e.g. 2.5 s runs 2500 ms; zero or negative runs nothing.
void SimulatedSession::Run(double seconds) {
    if (seconds > 0) {
        scheduler_.RunFor(static_cast<std::uint64_t>(std::llround(seconds * 1000.0)));
    }
}

// Resets the summary and the start pointing, then calls FullCalibrate. Simulated time only runs
// when the calibration box opened; otherwise completion is read from the box's last result as it
// stands.
bool SimulatedSession::Calibrate(double timeoutSeconds) {
    calibration_ = CalibrationSummary{};
    calibration_.ran = true;
    MarkStartPointing();
    const std::uint64_t start = clock_.ElapsedMs();
    Session().FullCalibrate();
    if (calibrationBox_.IsOpen()) {
        // The default 1800 s becomes 1,800,000 ms, well inside uint32.
        const auto timeout = static_cast<std::uint32_t>(std::llround(timeoutSeconds * 1000.0));
        if (!scheduler_.RunUntil([this] { return !calibrationBox_.IsOpen(); }, timeout)) {
            Note("Calibration did not finish in time; cancelled");
            calibrationBox_.Cancel();
            // After cancelling, one more second lets the program react to the cancel before the
            // box is read.
            Run(1.0);
        }
        scheduler_.RunPending();
    }
    calibration_.completed = calibrationBox_.LastResult() == kProgressDone;
    const std::vector<GuidingAlert>& alerts = Session().Alerts();
    // A refusal is reported only when the most recent alert is a calibration refusal; older alerts
    // are ignored.
    if (!calibration_.completed && !alerts.empty() &&
        alerts.back().kind == GuidingAlertKind::kCalibrationRefused) {
        calibration_.refusal = alerts.back().text;
    }
    calibration_.seconds = static_cast<double>(clock_.ElapsedMs() - start) / 1000.0;
    const SetupData& data = Setup().Data();
    const Calibration& found = Guide().calibration;
    // Adding 360 before fmod maps rotations from -360 up into [0, 360), e.g. -90 becomes 270.
    calibration_.westAngleDeg = std::fmod(data.Rotation + 360.0, 360.0);
    calibration_.parity = data.ViewParity;
    calibration_.ewRate = found.EWRate;
    calibration_.nsRate = found.NSRate;
    calibration_.calFactor = data.CalFactor;
    calibration_.ewReversed = data.EWReversed;
    calibration_.nsReversed = data.NSReversed;
    // The true geometry is taken for the pier side the mount is on now, so it can be compared
    // after a flip.
    const sim::SimImageGeometry truth = Camera().GeometryFor(mount_->Pointing().pierWest);
    calibration_.trueWestAngleDeg = truth.WestAngleDeg();
    calibration_.trueParity = Camera().Options().mirrored;
    calibration_.trueEwRate = TrueEastWestRate();
    calibration_.trueNsRate = TrueNorthSouthRate();
    calibration_.trueOffsetFromStart = TrueOffsetFromStart();
    return calibration_.completed;
}

// Also clears the offset sums, so the mean offset is measured from this new start only.
void SimulatedSession::MarkStartPointing() {
    const sim::SimFrameTruth truth = Camera().TruthAt(clock_.ProcessClockMs());
    haveStartPointing_ = true;
    startEast_ = truth.eastArcsec;
    startNorth_ = truth.northArcsec;
    offsetSumEast_ = 0;
    offsetSumNorth_ = 0;
    offsetSamples_ = 0;
}

SkyOffset SimulatedSession::TrueOffsetFromStart() const {
    const sim::SimFrameTruth truth = Camera().TruthAt(clock_.ProcessClockMs());
    // The first field tells whether a start pointing exists; without one the offset is measured
    // from zero.
    return SkyOffset{haveStartPointing_, truth.eastArcsec - startEast_,
                     truth.northArcsec - startNorth_};
}

// The same GuideCommand starts and stops guiding, so each side checks the state first to avoid
// toggling the wrong way.
bool SimulatedSession::StartGuiding() {
    if (!haveStartPointing_) {
        MarkStartPointing();
    }
    if (!Session().State().Guiding) {
        Session().GuideCommand();
    }
    // ShowGuiding may already have marked guiding active during GuideCommand; the check keeps its
    // start time.
    if (Session().State().Guiding && !guidingActive_) {
        guidingRan_ = true;
        guidingActive_ = true;
        guideStartMs_ = clock_.ElapsedMs();
    }
    return Session().State().Guiding;
}

void SimulatedSession::StopGuiding() {
    if (!Session().State().Guiding) {
        return;
    }
    Session().GuideCommand();
}

// Both mounts flip so the unguided twin stays comparable with the guided one.
void SimulatedSession::FlipPierSide() {
    const bool west = !mount_->Pointing().pierWest;
    mount_->SetPierWest(west);
    unguidedTwin_->SetPierWest(west);
    Note(west ? "Meridian flip: the tube is now west of the pier"
              : "Meridian flip: the tube is now east of the pier");
    // As after the slew of a real flip, the picture settles before anyone guides on it.
    Run(kFlipSettleSeconds);
}

void SimulatedSession::Dither() {
    Session().Dither();
    ++dithers_;
}

// Returns true at once when already logging; otherwise the camera frame rate is passed to
// telemetry before logging is switched on.
bool SimulatedSession::StartLogging() {
    if (Session().State().Logging) {
        return true;
    }
    Telemetry().SetCameraFrameRate(Feed().Filter().Parameters().frameRate);
    return Telemetry().SetLogging(true, LogSwitchOrigin::kHeadless);
}

void SimulatedSession::StopLogging() {
    if (!Session().State().Logging) {
        return;
    }
    Telemetry().SetLogging(false, LogSwitchOrigin::kHeadless);
}

std::vector<std::string> SimulatedSession::LogFiles() const {
    std::vector<std::string> paths;
    const GuideLogger& logger = Telemetry().Logger();
    // Only the logs currently open are listed, in the order short, full, PEC preparation.
    for (const LogFile* file : {&logger.ShortLog(), &logger.FullLog(), &logger.PecPrepLog()}) {
        if (file->IsOpen()) {
            paths.push_back(file->Path());
        }
    }
    return paths;
}

// The RA guide rate times cos(dec) is the sky motion, divided by the pier-east image scale; e.g.
// 7.5"/s at dec 60 gives 3.75"/s, which at 1.5"/px is 2.5 px/s.
double SimulatedSession::TrueEastWestRate() const {
    const double dec = mount_->Pointing().decDeg * std::numbers::pi / 180.0;
    return SkyRateArcsecPerSecond(mount_->GuideRateRightAscension()) * std::cos(dec) /
           Camera().GeometryFor(false).ArcsecPerPixel();
}

double SimulatedSession::TrueNorthSouthRate() const {
    return SkyRateArcsecPerSecond(mount_->GuideRateDeclination()) /
           Camera().GeometryFor(false).ArcsecPerPixel();
}

// The star's true image position minus the calibration's virtual target at the session's time,
// turned into sky offsets with the geometry of the current pier side.
sim::SimSkyOffset SimulatedSession::TrueGuideError() {
    const sim::SimFrameTruth truth = Camera().TruthAt(clock_.ProcessClockMs());
    const PixelPoint target = Guide().calibration.VirtualTarget(Session().Now());
    return Camera()
        .GeometryFor(truth.pierWest)
        .ImageToSky(truth.star.x - target.x, truth.star.y - target.y);
}

// Samples only while guiding, so truePointing_, the offset sums and unguided_ cover the same
// moments. The twin's RA axis offset is scaled by cos(dec) to arc-seconds on the sky.
void SimulatedSession::SampleTruth() {
    if (!live_ || !Session().State().Guiding) {
        return;
    }
    const sim::SimSkyOffset error = TrueGuideError();
    truePointing_.Add(error.west, error.north);
    const SkyOffset offset = TrueOffsetFromStart();
    offsetSumEast_ += offset.east;
    offsetSumNorth_ += offset.north;
    ++offsetSamples_;
    const sim::SimPointing own = unguidedTwin_->PointingAt(clock_.ProcessClockMs());
    unguided_.Add(own.raAxisOffsetArcsec * std::cos(own.decDeg * std::numbers::pi / 180.0),
                  own.decOffsetArcsec);
}

// Pulses outside guiding, such as calibration moves, are not counted; any direction other than
// east or west counts as north-south.
void SimulatedSession::CountPulse(const sim::SimPulseEvent& pulse) {
    if (!live_ || !Session().State().Guiding) {
        return;
    }
    if (pulse.direction == sim::kSimGuideEast || pulse.direction == sim::kSimGuideWest) {
        ++pulses_.ewCount;
        pulses_.ewMs += pulse.durationMs;
    } else {
        ++pulses_.nsCount;
        pulses_.nsMs += pulse.durationMs;
    }
}

CalibrationSummary SimulatedSession::CalibrationResult() const {
    return calibration_;
}

// measured and truePointing are taken about zero, the unguided drift about its mean; when several
// star-lost or runaway alerts exist, the last one names the stop.
GuidingSummary SimulatedSession::GuidingResult() const {
    GuidingSummary g;
    g.ran = guidingRan_;
    std::uint64_t ms = guideMs_;
    if (guidingActive_) {
        ms += clock_.ElapsedMs() - guideStartMs_;
    }
    g.seconds = static_cast<double>(ms) / 1000.0;
    g.measured = measured_.AboutZero();
    g.truePointing = truePointing_.AboutZero();
    g.unguided = unguided_.AboutMean();
    if (offsetSamples_ > 0) {
        const double n = static_cast<double>(offsetSamples_);
        g.trueMeanOffsetFromStart = SkyOffset{true, offsetSumEast_ / n, offsetSumNorth_ / n};
    }
    g.seeingArcsec = Camera().Options().seeingArcsec;
    g.pulses = pulses_;
    g.dithers = dithers_;
    g.ticksWithoutStar = ticksWithoutStar_;
    for (const GuidingAlert& alert : Session().Alerts()) {
        if (alert.kind == GuidingAlertKind::kStarLostStop ||
            alert.kind == GuidingAlertKind::kRunaway) {
            g.stoppedBecause = alert.text;
        }
    }
    g.ticksWithoutFrame = static_cast<int>(live_->DeviceStatus().ticksWithoutFrame);
    return g;
}

// The lost-rows message is set only when no earlier failure was recorded, so an existing failure
// keeps its text.
void SimulatedSession::FillSummary(RunSummary& summary) const {
    summary.folder = config_.userFolder;
    summary.setupFile = setupFile_;
    summary.arcsecPerPixel = Camera().GeometryFor(false).ArcsecPerPixel();
    summary.width = Camera().Width();
    summary.height = Camera().Height();
    summary.framesPerSecond = Camera().Options().framesPerSecond;
    summary.frames = Feed().FramesAnalysed();
    summary.simulatedSeconds = static_cast<double>(clock_.ElapsedMs()) / 1000.0;
    summary.calibration = calibration_;
    summary.guiding = GuidingResult();
    summary.logRowsLost = Telemetry().Logger().LostRows();
    if (summary.logRowsLost > 0 && summary.failure.empty()) {
        summary.failure = "guide log rows were lost";
    }
}

}  // namespace corvale
