#include "corvale/headless/simulated_session.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <filesystem>
#include <numbers>
#include <thread>

#include "corvale/capture/alpaca_frame_grabber.h"

#include "corvale/headless/setup_override.h"
#include "corvale/mount/driver_factory.h"
#include "corvale/setup/session_log_markers.h"
#include "corvale/telemetry/engine_version.h"
#include "corvale/telemetry/scope_mover_telemetry_mount.h"
#include "corvale/telemetry/telemetry_hub.h"
#include "platform/c_format.h"
#include "platform/user_folder.h"
#include "starsift/engine/mode_flags.h"

namespace corvale {

namespace {

constexpr std::uint32_t kCounterAtStart = 1'000'000;
constexpr std::uint32_t kTruthPeriodMs = 100;
constexpr auto kTruthTimer = static_cast<TimerId>(40);
constexpr auto kPaceTimer = static_cast<TimerId>(41);
constexpr std::uint32_t kPacePeriodMs = 10;
constexpr double kSettleSeconds = 2.0;
constexpr double kFlipSettleSeconds = 3.0;
constexpr const char* kSimDriverAddress = "sim://";
constexpr const char* kSimCameraName = "Corvale Simulated Camera";
constexpr const char* kFreshSetupName = "HeadlessSetup.qv";

std::int64_t MachineUnixMs() {
    return static_cast<std::int64_t>(std::time(nullptr)) * 1000;
}

int MachineLocalOffsetMinutes(std::int64_t unixMs) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    return static_cast<int>(local.tm_gmtoff / 60);
}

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

double SkyRateArcsecPerSecond(const sim::SimReply<double>& degreesPerSecond) {
    return degreesPerSecond.Ok() ? degreesPerSecond.value * 3600.0 : 0.0;
}

}  // namespace

// What the main window would show: the summary takes what it needs, a window gets it all.
class SimulatedSession::View final : public SessionView {
public:
    explicit View(SimulatedSession& owner) : owner_(owner) {}

    void ShowFrameRate(double framesPerSecond) override {
        Forward([&](SessionView& v) { v.ShowFrameRate(framesPerSecond); });
    }
    void ShowTick(const TickReadout& readout) override {
        Record(readout);
        Forward([&](SessionView& v) { v.ShowTick(readout); });
    }
    void ShowGuideXY(int x, int yShown) override {
        Forward([&](SessionView& v) { v.ShowGuideXY(x, yShown); });
    }
    void ShowGuiding(bool on) override {
        // Guiding may also end by itself (a lost star, the runaway guard).
        if (!on && owner_.guidingActive_) {
            owner_.guidingActive_ = false;
            owner_.guideMs_ += owner_.clock_.ElapsedMs() - owner_.guideStartMs_;
        }
        Forward([&](SessionView& v) { v.ShowGuiding(on); });
    }
    void ShowLocked(bool on) override {
        Forward([&](SessionView& v) { v.ShowLocked(on); });
    }
    void ShowTimeDither(bool on) override {
        Forward([&](SessionView& v) { v.ShowTimeDither(on); });
    }
    void ShowShift(bool on) override {
        Forward([&](SessionView& v) { v.ShowShift(on); });
    }
    void ShowCalibrated(bool on) override {
        Forward([&](SessionView& v) { v.ShowCalibrated(on); });
    }
    void EnableGuideCommands(bool on) override {
        Forward([&](SessionView& v) { v.EnableGuideCommands(on); });
    }

private:
    void Forward(auto call) {
        if (owner_.config_.view != nullptr) {
            call(*owner_.config_.view);
        }
    }

    void Record(const TickReadout& readout) {
        if (!readout.guideError || !owner_.session_ || !owner_.session_->State().Guiding) {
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

std::unique_ptr<SimulatedSession> SimulatedSession::Create(const SimulatedSessionConfig& config,
                                                           std::string* error) {
    std::unique_ptr<SimulatedSession> session(new SimulatedSession(config));
    if (!session->Build(error)) {
        return nullptr;
    }
    return session;
}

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

void SimulatedSession::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (session_) {
        session_->Close();
    }
    if (telemetry_) {
        telemetry_->Close();
    }
}

void SimulatedSession::Note(const std::string& text) {
    debugLog_.Write(text);
    if (config_.messages != nullptr) {
        *config_.messages << text << "\n";
    }
}

bool SimulatedSession::Build(std::string* error) {
    if (!config_.userFolder.empty()) {
        EnsureDirectory(config_.userFolder);
    }
    StartDebugLog(debugLog_, clock_);
    debugLog_.Write(config_.view != nullptr ? "Corvale window on the sky simulator"
                                            : "Corvale headless session on the sky simulator");
    if (config_.processWorkingDirectory) {
        workingDirectory_ = std::make_unique<ProcessWorkingDirectory>();
    } else {
        workingDirectory_ = std::make_unique<VirtualWorkingDirectory>(
            config_.userFolder.empty() ? std::string("/") : config_.userFolder);
    }
    model_ = std::make_unique<SetupModel>(debugLog_, PromptInUse(), *workingDirectory_,
                                          config_.userFolder);
    if (!LoadSetup(error) || !ApplySettings(error)) {
        return false;
    }

    sim::SimCameraOptions cameraOptions = config_.camera;
    if (std::isnan(cameraOptions.arcsecPerPixel)) {
        cameraOptions.arcsecPerPixel = model_->Derived().ArcSecPerPixel;
    }
    mount_ = std::make_unique<sim::SimMount>(clock_, config_.mount);
    unguidedTwin_ = std::make_unique<sim::SimMount>(clock_, config_.mount);
    mount_->SetPulseObserver([this](const sim::SimPulseEvent& pulse) { CountPulse(pulse); });
    camera_ = std::make_unique<sim::SimCamera>(clock_, *mount_, cameraOptions);
    feed_ = std::make_unique<SimVideoFeed>(clock_, *camera_, config_.documentsFolder);

    DriverBackends backends;
    backends.clock = &clock_;
    backends.simulator = mount_.get();
    backends.simulatorWait = [this](std::uint32_t ms) { scheduler_.Sleep(ms); };
    mover_ = std::make_unique<ScopeMover>(
        ScopeMoverContext{clock_, scheduler_, PromptInUse(), debugLog_,
                          MakeTelescopeDriverFactory(backends), nullptr, nullptr});
    guideMount_ = std::make_unique<MoverGuideMount>(*mover_);
    telemetryMount_ = std::make_unique<ScopeMoverTelemetryMount>(*mover_);
    TelemetryHubContext hub{clock_, debugLog_, *model_, *guideMount_, *telemetryMount_};
    hub.alert = &PromptInUse();
    hub.commentPrompt = config_.commentPrompt;
    hub.sharedBlock = config_.sharedBlock;
    telemetry_ = std::make_unique<TelemetryHub>(hub);
    mover_->SetBroadcast(telemetry_.get());
    model_->AttachMount(mover_.get());
    if (!mover_->ConnectFromSetup(model_->Data(), DriverAddress(), false)) {
        if (error != nullptr) {
            *error = config_.servedTelescope.empty()
                         ? "the simulated mount did not connect"
                         : "the mount at " + config_.servedTelescope + " did not connect";
        }
        return false;
    }
    model_->Calculate();

    engine_ = std::make_unique<FixedEngineAccess>(feed_.get());
    view_ = std::make_unique<View>(*this);
    GuidingOptions options;
    options.CorvaGuiding = config_.periodicCorrection;
    session_ = std::make_unique<GuidingSession>(
        SessionServices{
            *engine_, *guideMount_, *model_, scheduler_, clock_, PromptInUse(), debugLog_,
            config_.calibrationBox != nullptr ? *config_.calibrationBox : calibrationBox_,
            config_.centeringBox != nullptr ? *config_.centeringBox : centeringBox_, view_.get(),
            telemetry_.get(), telemetry_.get(), config_.ditherSeed},
        options);
    telemetry_->AttachSession(session_.get());

    session_->SetFrameSize(camera_->Width(), camera_->Height());
    StartEngine();
    telemetry_->SetEngineVersion(AskEngineVersion(*feed_));
    session_->SetTickEnabled(true);
    session_->ApplySetup();
    session_->UsePrevCal();
    telemetry_->SendCurrentCalInfo();
    session_->StartSessionTick();
    scheduler_.StartTimer(kTruthTimer, kTruthPeriodMs, [this] { SampleTruth(); });
    if (config_.servedFrames != nullptr) {
        ServeFramesInRealTime();
    }
    Run(kSettleSeconds);
    return true;
}

std::string SimulatedSession::DriverAddress() const {
    return config_.servedTelescope.empty() ? std::string(kSimDriverAddress)
                                           : config_.servedTelescope;
}

// A served sky runs on the wall clock: the frames come from the grabber, and a timer holds
// virtual time back so that it never runs ahead of real time.
void SimulatedSession::ServeFramesInRealTime() {
    AlpacaFrameGrabber* grabber = config_.servedFrames;
    auto waiting = std::make_shared<std::deque<AlpacaFrameGrabber::Frame>>();
    feed_->SetFrameSource([grabber, waiting](std::vector<std::uint8_t>& gray) {
        if (waiting->empty()) {
            for (AlpacaFrameGrabber::Frame& frame : grabber->Take()) {
                waiting->push_back(std::move(frame));
            }
        }
        while (!waiting->empty() && waiting->front().gray.size() != gray.size()) {
            waiting->pop_front();
        }
        if (waiting->empty()) {
            return false;
        }
        gray = std::move(waiting->front().gray);
        waiting->pop_front();
        return true;
    });
    const auto wallStart =
        std::chrono::steady_clock::now() - std::chrono::milliseconds(clock_.ElapsedMs());
    scheduler_.StartTimer(kPaceTimer, kPacePeriodMs, [this, wallStart] {
        std::this_thread::sleep_until(wallStart + std::chrono::milliseconds(clock_.ElapsedMs()));
    });
}

bool SimulatedSession::LoadSetup(std::string* error) {
    if (config_.loadSetup) {
        config_.loadSetup(*model_, debugLog_);
    } else if (config_.setupFile) {
        if (!model_->LoadSetup(*config_.setupFile)) {
            if (error != nullptr) {
                *error = "cannot read the setup file " + *config_.setupFile;
            }
            return false;
        }
    } else if (!config_.userFolder.empty()) {
        // A fresh default setup, as a real file of this run; its own name keeps it off the
        // user's setup file even when the run folder is the program folder.
        model_->Data().OutputDir = config_.userFolder;
        const std::string path = config_.userFolder + "/" + kFreshSetupName;
        if (!model_->SaveSetupAs(path) || !model_->LoadSetup(path)) {
            if (error != nullptr) {
                *error = "cannot write a setup file in " + config_.userFolder;
            }
            return false;
        }
    } else {
        model_->Calculate();
    }
    setupFile_ = model_->FileName();
    return true;
}

bool SimulatedSession::ApplySettings(std::string* error) {
    SetupData& data = model_->Data();
    for (const std::string& setting : config_.setupSettings) {
        std::string reason;
        if (!ApplySetupOverride(data, setting, &reason)) {
            if (error != nullptr) {
                *error = "--set " + setting + ": " + reason;
            }
            return false;
        }
    }
    // The simulated camera is what the capture delivers.
    data.CameraWidth = config_.camera.width;
    data.CameraHeight = config_.camera.height;
    data.CameraName = kSimCameraName;
    data.ASCOMScopeName = DriverAddress();
    SetupSessionValues& session = model_->Session();
    session.Rot180OnFlip = session.Rot180OnFlip || config_.rot180OnFlip;
    session.NSRevOnFlip = session.NSRevOnFlip || config_.nsRevOnFlip;
    session.EWRevOnFlip = session.EWRevOnFlip || config_.ewRevOnFlip;
    model_->Calculate();
    return true;
}

// What the main window sends a new filter (setup application), with the mode flags of a run
// without a view.
void SimulatedSession::StartEngine() {
    const SetupData& data = model_->Data();
    const DerivedValues& derived = model_->Derived();
    std::uint32_t flags = starsift::ModeFlags::CleanView;
    if (data.CalcSeeing) {
        flags |= starsift::ModeFlags::CalcSeeing;
    }
    if (data.KillHotPixels) {
        flags |= starsift::ModeFlags::KillHotPixels;
    }
    if (config_.stackMode) {
        flags = starsift::WithStackingChoice(flags, *config_.stackMode);
    }
    session_->State().ModeFlags = flags;
    EngineLease engine(*engine_);
    engine->SetFrameSize(camera_->Width(), camera_->Height());
    engine->SetModeFlags(flags);
    engine->SetOptics(static_cast<float>(derived.CalibratedFNumber), data.SecObs * 0.01f,
                      data.PixSize, data.Aperture, static_cast<float>(derived.AiryFwhm));
    engine->SetObserverTexts(data.UserName.c_str(), data.ScopeDesc.c_str(), data.Location.c_str());
    engine->SetWavelength(model_->Session().Wavelength * 0.001f);
    engine->SetLockRadius(data.LockRadius);
    engine->SetStacking(1, data.AcceptFraction, data.BkgThreshold, 0.0f);
}

void SimulatedSession::Run(double seconds) {
    if (seconds > 0) {
        scheduler_.RunFor(static_cast<std::uint64_t>(std::llround(seconds * 1000.0)));
    }
}

bool SimulatedSession::Calibrate(double timeoutSeconds) {
    calibration_ = CalibrationSummary{};
    calibration_.ran = true;
    const std::uint64_t start = clock_.ElapsedMs();
    session_->FullCalibrate();
    if (calibrationBox_.IsOpen()) {
        const auto timeout = static_cast<std::uint32_t>(std::llround(timeoutSeconds * 1000.0));
        if (!scheduler_.RunUntil([this] { return !calibrationBox_.IsOpen(); }, timeout)) {
            Note("Calibration did not finish in time; cancelled");
            calibrationBox_.Cancel();
            Run(1.0);
        }
        scheduler_.RunPending();
    }
    calibration_.completed = calibrationBox_.LastResult() == kProgressDone;
    const std::vector<GuidingAlert>& alerts = session_->Alerts();
    if (!calibration_.completed && !alerts.empty() &&
        alerts.back().kind == GuidingAlertKind::kCalibrationRefused) {
        calibration_.refusal = alerts.back().text;
    }
    calibration_.seconds = static_cast<double>(clock_.ElapsedMs() - start) / 1000.0;
    const SetupData& data = model_->Data();
    const Calibration& found = Guide().calibration;
    calibration_.westAngleDeg = std::fmod(data.Rotation + 360.0, 360.0);
    calibration_.parity = data.ViewParity;
    calibration_.ewRate = found.EWRate;
    calibration_.nsRate = found.NSRate;
    calibration_.calFactor = data.CalFactor;
    calibration_.ewReversed = data.EWReversed;
    calibration_.nsReversed = data.NSReversed;
    const sim::SimImageGeometry truth = camera_->GeometryFor(mount_->Pointing().pierWest);
    calibration_.trueWestAngleDeg = truth.WestAngleDeg();
    calibration_.trueParity = camera_->Options().mirrored;
    calibration_.trueEwRate = TrueEastWestRate();
    calibration_.trueNsRate = TrueNorthSouthRate();
    return calibration_.completed;
}

bool SimulatedSession::StartGuiding() {
    if (!session_->State().Guiding) {
        session_->GuideCommand();
    }
    if (session_->State().Guiding) {
        guidingRan_ = true;
        guidingActive_ = true;
        guideStartMs_ = clock_.ElapsedMs();
    }
    return session_->State().Guiding;
}

void SimulatedSession::StopGuiding() {
    if (!session_->State().Guiding) {
        return;
    }
    session_->GuideCommand();
}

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
    session_->Dither();
    ++dithers_;
}

bool SimulatedSession::StartLogging() {
    if (session_->State().Logging) {
        return true;
    }
    telemetry_->SetCameraFrameRate(feed_->Filter().Parameters().frameRate);
    return telemetry_->SetLogging(true, LogSwitchOrigin::kHeadless);
}

void SimulatedSession::StopLogging() {
    if (!session_->State().Logging) {
        return;
    }
    telemetry_->SetLogging(false, LogSwitchOrigin::kHeadless);
}

std::vector<std::string> SimulatedSession::LogFiles() const {
    std::vector<std::string> paths;
    const GuideLogger& logger = telemetry_->Logger();
    for (const LogFile* file : {&logger.ShortLog(), &logger.FullLog(), &logger.PecPrepLog()}) {
        if (file->IsOpen()) {
            paths.push_back(file->Path());
        }
    }
    return paths;
}

double SimulatedSession::TrueEastWestRate() const {
    const double dec = mount_->Pointing().decDeg * std::numbers::pi / 180.0;
    return SkyRateArcsecPerSecond(mount_->GuideRateRightAscension()) * std::cos(dec) /
           camera_->GeometryFor(false).ArcsecPerPixel();
}

double SimulatedSession::TrueNorthSouthRate() const {
    return SkyRateArcsecPerSecond(mount_->GuideRateDeclination()) /
           camera_->GeometryFor(false).ArcsecPerPixel();
}

sim::SimSkyOffset SimulatedSession::TrueGuideError() {
    const sim::SimFrameTruth truth = camera_->TruthAt(clock_.ProcessClockMs());
    const PixelPoint target = Guide().calibration.VirtualTarget(session_->Now());
    return camera_->GeometryFor(truth.pierWest)
        .ImageToSky(truth.star.x - target.x, truth.star.y - target.y);
}

void SimulatedSession::SampleTruth() {
    if (!session_ || !session_->State().Guiding || config_.servedFrames != nullptr) {
        return;
    }
    const sim::SimSkyOffset error = TrueGuideError();
    truePointing_.Add(error.west, error.north);
    const sim::SimPointing own = unguidedTwin_->PointingAt(clock_.ProcessClockMs());
    unguided_.Add(own.raAxisOffsetArcsec * std::cos(own.decDeg * std::numbers::pi / 180.0),
                  own.decOffsetArcsec);
}

void SimulatedSession::CountPulse(const sim::SimPulseEvent& pulse) {
    if (!session_ || !session_->State().Guiding) {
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
    g.seeingArcsec = camera_->Options().seeingArcsec;
    g.pulses = pulses_;
    g.dithers = dithers_;
    g.ticksWithoutStar = ticksWithoutStar_;
    for (const GuidingAlert& alert : session_->Alerts()) {
        if (alert.kind == GuidingAlertKind::kStarLostStop ||
            alert.kind == GuidingAlertKind::kRunaway) {
            g.stoppedBecause = alert.text;
        }
    }
    return g;
}

void SimulatedSession::FillSummary(RunSummary& summary) const {
    summary.folder = config_.userFolder;
    summary.setupFile = setupFile_;
    summary.arcsecPerPixel = camera_->GeometryFor(false).ArcsecPerPixel();
    summary.width = camera_->Width();
    summary.height = camera_->Height();
    summary.framesPerSecond = camera_->Options().framesPerSecond;
    summary.frames = feed_->FramesAnalysed();
    summary.simulatedSeconds = static_cast<double>(clock_.ElapsedMs()) / 1000.0;
    summary.calibration = calibration_;
    summary.guiding = GuidingResult();
    summary.logRowsLost = telemetry_->Logger().LostRows();
    if (summary.logRowsLost > 0 && summary.failure.empty()) {
        summary.failure = "guide log rows were lost";
    }
}

}  // namespace corvale
