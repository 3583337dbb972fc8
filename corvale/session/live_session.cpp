/*
 * Runs one guiding session over a camera pipeline and a mount: Create builds the setup model,
 * mount, telemetry, guiding session, assistant and remote control, then the capture and the
 * session tick, and closes everything again if a step fails. A FrameRelay and a FrameStarFeed,
 * shared and outliving each capture, carry the streaming thread's frames and measurements, while
 * SessionEngine hands out the current capture's engine or null. Commands stop, start or rebuild
 * the capture with the session tick disabled around the teardown. A periodic device watch notices
 * a silent camera or an unanswering mount and reconnects with doubling waits.
 */
#include "corvale/session/live_session.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/guiding_assistant.h"
#include "corvale/guiding/mover/mover_guide_mount.h"
#include "corvale/guiding/relay_session_view.h"
#include "corvale/mount/driver_factory.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/session/frame_star_feed.h"
#include "corvale/session/setup_override.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/session_log_markers.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/engine_version.h"
#include "corvale/telemetry/remote_channel.h"
#include "corvale/telemetry/remote_control.h"
#include "corvale/telemetry/remote_poll_timer.h"
#include "corvale/telemetry/remote_socket_path.h"
#include "corvale/telemetry/remote_window.h"
#include "corvale/telemetry/scope_mover_telemetry_mount.h"
#include "corvale/telemetry/shared_position_block.h"
#include "corvale/telemetry/telemetry_hub.h"
#include "platform/c_format.h"
#include "platform/environment.h"
#include "platform/user_folder.h"
#include "platform/working_directory.h"
#include "simulator/sim_observatory.h"
#include "starsift/engine/mode_flags.h"

namespace corvale {

namespace {

// The id of the periodic device watch timer; Close stops the same id.
constexpr auto kDeviceWatchTimer = static_cast<TimerId>(13);
constexpr const char* kDecLashWarning =
    "Your DecLash values are large and > 50.  Those values used to be in milliseconds but they "
    "are now arc-seconds.  Please adjust accordingly.";
constexpr const char* kCameraGone =
    "The camera stopped delivering frames: guiding sends no corrections until it is back; "
    "reconnecting";
constexpr const char* kCameraBack = "The camera delivers frames again";
constexpr const char* kMountGone =
    "The mount stopped answering: no guide pulses until it is back; reconnecting";
constexpr const char* kMountBack = "The mount is connected again";

bool IsDeviceAddress(const std::string& name) {
    return name.find("://") != std::string::npos || name.rfind("v4l2:", 0) == 0 ||
           name.rfind("gst:", 0) == 0;
}

}  // namespace

// The engine of the running capture, null while there is none.
class LiveSession::SessionEngine final : public EngineAccess {
public:
    explicit SessionEngine(LiveSession& owner) : owner_(owner) {}
    starsift::IStarsift* Acquire() override {
        // Null between captures; the tick then finds no filter.
        return owner_.capture_ ? owner_.capture_->Engine() : nullptr;
    }
    // Nothing to release: the pointer belongs to the capture.
    void Release(starsift::IStarsift*) override {}

private:
    LiveSession& owner_;
};

// Hands the streaming thread's frames to the window's sink, and keeps a gray copy of one
// now and then when asked; outlives every capture that holds it.
class LiveSession::FrameRelay {
public:
    void Set(FrameSink sink) {
        std::lock_guard<std::mutex> guard(lock_);
        sink_ = std::move(sink);
    }
    // Runs on the streaming thread; the lock keeps sink replacement and the kept copy from racing
    // it.
    void Deliver(const VideoFrame& frame) {
        std::lock_guard<std::mutex> guard(lock_);
        if (sink_) {
            sink_(frame);
        }
        if (keepLatest_) {
            KeepCopy(frame);
        }
    }
    void SetKeepLatest(bool on) {
        std::lock_guard<std::mutex> guard(lock_);
        keepLatest_ = on;
        // Switching copies off also drops the kept copy, so Latest then reports none.
        if (!on) {
            Clear();
        }
    }
    void Forget() {
        std::lock_guard<std::mutex> guard(lock_);
        Clear();
    }
    bool Latest(GrayFrameCopy* frame) const {
        std::lock_guard<std::mutex> guard(lock_);
        if (latest_.pixels.empty()) {
            // Empty pixels mean no copy yet, or one just forgotten.
            return false;
        }
        *frame = latest_;
        return true;
    }

private:
    void Clear() {
        latest_ = GrayFrameCopy{};
        lastCopyNs_ = 0;
    }

    // At most one copy every 250 ms of capture time.
    static constexpr std::int64_t kCopyPeriodNs = 250'000'000;

    // The overlays the filter draws are coloured: the darkest channel keeps the sky and the
    // stars and drops them.
    void KeepCopy(const VideoFrame& frame) {
        // Skips missing or malformed frames and frames less than 250 ms after the last copy; a
        // capture time going backwards, as from a new capture, is copied at once.
        if (frame.bgrx == nullptr || frame.width <= 0 || frame.height <= 0 ||
            frame.strideBytes < frame.width * 4 ||
            (lastCopyNs_ != 0 && frame.captureTimeNs - lastCopyNs_ < kCopyPeriodNs &&
             frame.captureTimeNs >= lastCopyNs_)) {
            return;
        }
        // A zero capture time is stored as 1, so 0 keeps meaning no copy yet.
        lastCopyNs_ = frame.captureTimeNs != 0 ? frame.captureTimeNs : 1;
        latest_.width = frame.width;
        latest_.height = frame.height;
        latest_.index = frame.index;
        latest_.pixels.resize(static_cast<std::size_t>(frame.width) *
                              static_cast<std::size_t>(frame.height));
        std::uint8_t* out = latest_.pixels.data();
        for (int y = 0; y < frame.height; ++y) {
            const std::uint8_t* row =
                frame.bgrx + static_cast<std::ptrdiff_t>(y) * frame.strideBytes;
            // Each pixel is four bytes, B, G, R and one skipped. Example: a pure red overlay pixel
            // (0, 0, 255) becomes 0, and a gray star pixel (200, 200, 200) stays 200.
            for (int x = 0; x < frame.width; ++x, row += 4) {
                *out++ = std::min({row[0], row[1], row[2]});
            }
        }
    }

    mutable std::mutex lock_;
    FrameSink sink_;
    bool keepLatest_ = false;
    std::int64_t lastCopyNs_ = 0;
    GrayFrameCopy latest_;
};

// What remote commands ask of the window when there is none: the camera and closing.
class LiveSession::HeadlessWindow final : public RemoteWindow {
public:
    explicit HeadlessWindow(LiveSession& owner) : owner_(owner) {}
    std::optional<CameraExposure> SetExposure(int value) override {
        return owner_.SetCameraExposure(value);
    }
    bool SetGain(int value) override { return owner_.SetCameraGain(value); }
    bool ReconnectCamera() override { return owner_.ReconnectCamera(false); }
    void RequestClose() override { owner_.RequestClose(); }

private:
    LiveSession& owner_;
};

// The window's view, and the count of ticks that found no new frame.
class LiveSession::ViewRelay final : public RelaySessionView {
public:
    ViewRelay(SessionView* target, std::uint64_t& ticksWithoutFrame)
        : RelaySessionView(target), ticksWithoutFrame_(ticksWithoutFrame) {}
    // Counts each tick that reported no new frame before passing it on to the window's view.
    void ShowTick(const TickReadout& readout) override {
        if (readout.frameMissing) {
            ++ticksWithoutFrame_;
        }
        RelaySessionView::ShowTick(readout);
    }

private:
    std::uint64_t& ticksWithoutFrame_;
};

// The calibration box of the window (or one without a screen), and how its last run ended.
class LiveSession::BoxRelay final : public ProgressBox {
public:
    BoxRelay(ProgressBox& target, int& lastResult) : target_(target), lastResult_(lastResult) {}
    // Each opening resets the result to 0; the close handler stores the box's result before
    // calling the caller's handler, and CalibrationCompleted reads it.
    void Open(std::string_view title, ClosedHandler onClosed) override {
        lastResult_ = 0;
        target_.Open(title, [this, onClosed](int result) {
            lastResult_ = result;
            if (onClosed) {
                onClosed(result);
            }
        });
    }
    void SetProgress(int percent) override { target_.SetProgress(percent); }
    void Close(int result) override { target_.Close(result); }
    bool IsOpen() const override { return target_.IsOpen(); }

private:
    ProgressBox& target_;
    int& lastResult_;
};

std::unique_ptr<LiveSession> LiveSession::Create(const LiveSessionConfig& config,
                                                 const LiveSessionHost& host, std::string* error) {
    std::unique_ptr<LiveSession> session(new LiveSession(config, host));
    std::string reason;
    if (!session->Start(&reason)) {
        if (error != nullptr) {
            *error = reason;
        }
        // A failed start still closes the partly built session, so the timers and devices it
        // started are stopped before it is destroyed.
        session->Close();
        return nullptr;
    }
    return session;
}

LiveSession::LiveSession(const LiveSessionConfig& config, const LiveSessionHost& host)
    : config_(config), host_(host) {}

LiveSession::~LiveSession() {
    // Close returns at once when already closed, so an explicit Close before destruction does
    // nothing twice.
    Close();
}

void LiveSession::Note(const std::string& text) {
    // Goes to the debug log and, when the host gives a message stream, to it with a "corvale: "
    // prefix.
    debugLog_->Write(text);
    if (host_.messages != nullptr) {
        *host_.messages << "corvale: " << text << "\n";
    }
}

EngineAccess& LiveSession::Engine() {
    return *engine_;
}

const SessionState& LiveSession::State() const {
    return session_->State();
}

bool LiveSession::Start(std::string* error) {
    if (!config_.userFolder.empty()) {
        EnsureDirectory(config_.userFolder);
    }
    // The log gets a file only when asked for and a user folder exists; otherwise an empty path is
    // passed.
    debugLog_ = std::make_unique<DebugLog>(config_.writeDebugLog && !config_.userFolder.empty()
                                               ? DebugLog::PathIn(config_.userFolder)
                                               : std::string(),
                                           host_.clock);
    StartDebugLog(*debugLog_, host_.clock);
    // Either the real process directory or a virtual one rooted at the user folder, or at /
    // without one.
    if (config_.processWorkingDirectory) {
        workingDirectory_ = std::make_unique<ProcessWorkingDirectory>();
    } else {
        workingDirectory_ = std::make_unique<VirtualWorkingDirectory>(
            config_.userFolder.empty() ? std::string("/") : config_.userFolder);
    }
    model_ = std::make_unique<SetupModel>(*debugLog_, host_.prompt, *workingDirectory_,
                                          config_.userFolder);
    // The setup is loaded and overridden before any part that reads it is built.
    if (!LoadSetup(error) || !ApplySettings(error)) {
        return false;
    }

    // The parts exist before anything runs, so that every later step finds them.
    engine_ = std::make_unique<SessionEngine>(*this);
    // Shared pointers, so the sinks handed to captures can hold them weakly.
    frames_ = std::make_shared<FrameRelay>();
    frameStars_ = std::make_shared<FrameStarFeed>(host_.clock);
    BuildMount();
    OpenTelemetry();
    if (host_.calibrationBox == nullptr) {
        ownCalibrationBox_ = std::make_unique<HeadlessProgressBox>();
    }
    if (host_.centeringBox == nullptr) {
        ownCentreBox_ = std::make_unique<HeadlessProgressBox>();
    }
    GuidingOptions options = config_.guiding;
    options.RequireNewFrame = true;
    view_ = std::make_unique<ViewRelay>(host_.view, ticksWithoutFrame_);
    calibrationBox_ = std::make_unique<BoxRelay>(
        host_.calibrationBox ? *host_.calibrationBox : *ownCalibrationBox_, lastCalibrationResult_);
    // The view and calibration box are wrapped in relays, so the session counts frameless ticks
    // and remembers how calibration runs ended.
    session_ = std::make_unique<GuidingSession>(
        SessionServices{*engine_, *guideMount_, *model_, host_.scheduler, host_.clock, host_.prompt,
                        *debugLog_, *calibrationBox_,
                        host_.centeringBox ? *host_.centeringBox : *ownCentreBox_, view_.get(),
                        telemetry_.get(), telemetry_.get(), config_.ditherSeed, nullptr,
                        &frameStars_->History()},
        options);
    // Telemetry takes the session, and the session takes telemetry, so it is attached after
    // construction.
    telemetry_->AttachSession(session_.get());
    assistant_ = std::make_unique<GuidingAssistant>(
        GuidingAssistant::Parts{frameStars_->History(), *engine_, *guideMount_, *model_,
                                session_->State(), host_.scheduler, host_.clock, *debugLog_});
    // Settings the assistant applies go through ApplySetup, which rebuilds the capture when the
    // camera name or size changed.
    assistant_->SetAppliedHandler([this] { ApplySetup(); });
    OpenRemote();

    // The capture with the star analysis in it, then the session tick.
    debugLog_->Write("InitDialog added tooltips, about to ISG");
    // Without a provider in the config the system provider is used, given the setup's camera name
    // as address only when it looks like one.
    captures_ = config_.captures;
    if (captures_ == nullptr) {
        const std::string& name = model_->Data().CameraName;
        ownCaptures_ = std::make_unique<SystemCaptureProvider>(
            config_.cameraSources, IsDeviceAddress(name) ? name : std::string());
        captures_ = ownCaptures_.get();
    }
    std::string captureError;
    if (!BuildCapture(false, &captureError)) {
        // camera_ is cleared only when no camera could be chosen; a chosen camera that failed to
        // start leaves the session running, with the camera marked lost and its first retry
        // scheduled.
        if (camera_.id.empty()) {
            *error = captureError;  // no camera at all: nothing works without video
            return false;
        }
        host_.prompt.Show(PromptKind::kWarning, "isg failed");
        Note("The camera " + camera_.name + " did not start: " + captureError);
        cameraLost_ = true;
        cameraRetryMs_ = config_.retry.firstRetryMs;
        nextCameraRetryMs_ = host_.clock.ProcessClockMs() + cameraRetryMs_;
    }
    debugLog_->Write("ISG returned");
    debugLog_->Write("InitDialog about to update combos");
    session_->SetTickEnabled(true);
    session_->StartSessionTick();

    if (sharedBlock_) {
        sharedBlock_->Open();
    }
    if (remoteChannel_) {
        // An empty configured path takes the default from the process environment; no path, or a
        // socket that does not open, leaves remote commands off.
        std::optional<std::string> path = *config_.remoteSocketPath;
        if (path->empty()) {
            path = DefaultRemoteSocketPath(ProcessEnvironment());
        }
        if (path && remoteChannel_->Open(*path) == RemoteChannel::OpenCode::kOpen) {
            remotePoll_->Start();
        } else {
            Note("Remote commands are not available (no runtime folder or socket)");
        }
    }

    debugLog_->Write("call apply setup in initdialog");
    // Calculated again after the capture wrote its real size into the setup, then applied to the
    // session.
    model_->Calculate();
    session_->ApplySetup();
    debugLog_->Write("ApplySetup in InitDialog");
    debugLog_->Write("InitDialog finished");
    WriteBeginSession(*debugLog_);

    // The mount connects with the tick already running; the device watch starts last, and the
    // frame timeout counts from now.
    ConnectMount();
    host_.scheduler.StartTimer(kDeviceWatchTimer, config_.retry.watchPeriodMs,
                               [this] { WatchDevices(); });
    lastFrameSeenMs_ = host_.clock.ProcessClockMs();
    return true;
}

bool LiveSession::LoadSetup(std::string* error) {
    // Setup sources in order of precedence: a load callback, a named file, a fresh default written
    // under its name in the user folder, the user folder's default, or calculated defaults only.
    if (config_.loadSetup) {
        config_.loadSetup(*model_, *debugLog_);
    } else if (config_.setupFile) {
        if (!model_->LoadSetup(*config_.setupFile)) {
            *error = "cannot read the setup file " + *config_.setupFile;
            return false;
        }
    } else if (!config_.freshSetupName.empty() && !config_.userFolder.empty()) {
        // A fresh default setup as a real file of this run, under its own name.
        model_->Data().OutputDir = config_.userFolder;
        const std::string path = config_.userFolder + "/" + config_.freshSetupName;
        // Saved and read back, so the fresh setup is a file of its own and FileName reports it.
        if (!model_->SaveSetupAs(path) || !model_->LoadSetup(path)) {
            *error = "cannot write a setup file in " + config_.userFolder;
            return false;
        }
    } else if (!config_.userFolder.empty()) {
        model_->LoadSetup(std::nullopt);
    } else {
        model_->Calculate();
    }
    setupFile_ = model_->FileName();
    return true;
}

bool LiveSession::ApplySettings(std::string* error) {
    SetupData& data = model_->Data();
    for (const std::string& setting : config_.setupSettings) {
        std::string reason;
        // Overrides apply in order; the first invalid one fails the start with its text.
        if (!ApplySetupOverride(data, setting, &reason)) {
            *error = "setting " + setting + ": " + reason;
            return false;
        }
    }
    if (config_.adjustSetup) {
        config_.adjustSetup(*model_);
    }
    model_->Calculate();
    return true;
}

sim::SimObservatory& LiveSession::Sky() {
    // Built on first use and kept; the camera size and rate come from the setup, and a NaN pixel
    // scale takes the derived arcseconds per pixel.
    if (!observatory_) {
        // The simulated camera offers whatever size and rate the setup asks for.
        sim::SimObservatoryOptions options = config_.simulator;
        const SetupData& data = model_->Data();
        options.camera.width = data.CameraWidth;
        options.camera.height = data.CameraHeight;
        if (data.FramesPerSecond > 0) {
            options.camera.framesPerSecond = data.FramesPerSecond;
        }
        if (std::isnan(options.camera.arcsecPerPixel)) {
            options.camera.arcsecPerPixel = model_->Derived().ArcSecPerPixel;
        }
        observatory_ = std::make_unique<sim::SimObservatory>(host_.clock, options);
    }
    return *observatory_;
}

bool LiveSession::BuildCapture(bool choose, std::string* error) {
    // The old capture is stopped before listing, so the same device can be chosen again.
    TearDownCapture();
    SetupData& data = model_->Data();
    debugLog_->Write("ISG starting");
    const CameraList cameras = captures_->ListCameras();
    // A camera that refuses binding is passed over; a failed choice clears camera_ and shows its
    // message as a warning.
    const CameraChoice choice = SelectCamera(
        cameras, data.CameraName, choose, host_.cameraSelector,
        [this](const CameraEntry& camera) { return captures_->Bind(camera); }, debugLog_.get());
    if (!choice.ok) {
        debugLog_->Write(choice.message);
        host_.prompt.Show(PromptKind::kWarning, choice.message);
        *error = choice.message;
        camera_ = CameraEntry{};
        return false;
    }
    camera_ = choice.camera;
    CaptureRequest request;
    request.camera = camera_;
    request.width = data.CameraWidth;
    request.height = data.CameraHeight;
    request.framesPerSecond = data.FramesPerSecond;
    request.lockRadius = data.LockRadius;
    request.log = debugLog_.get();
    if (camera_.id == kSimulatedCameraId) {
        request.observatory = &Sky();
    }
    capture_ = captures_->MakeCapture(request);
    // The frame sink holds the relay weakly, so frames arriving after the relay is destroyed go
    // nowhere.
    std::weak_ptr<FrameRelay> relay = frames_;
    capture_->SetFrameSink([relay](const VideoFrame& frame) {
        if (const auto target = relay.lock()) {
            target->Deliver(frame);
        }
    });
    // NewCapture comes before the new sink is attached, so the new engine's frame numbers continue
    // past the last one recorded.
    frameStars_->NewCapture();
    capture_->SetMeasurementSink(FrameStarFeed::SinkFor(frameStars_));
    // On a failed start camera_ keeps the chosen camera, which Start uses to tell a lost camera
    // from none.
    if (!capture_->Start(error)) {
        capture_.reset();
        return false;
    }
    // The setup takes the size the camera actually delivers.
    data.CameraWidth = capture_->Width();
    data.CameraHeight = capture_->Height();
    data.CameraName = camera_.name;
    if (data.CameraWidth != frameWidth_ || data.CameraHeight != frameHeight_) {
        // Only a new size resets the calibration's frame; a reconnected camera of the same
        // size goes on with the guide target and calibration in force.
        frameWidth_ = data.CameraWidth;
        frameHeight_ = data.CameraHeight;
        session_->SetFrameSize(frameWidth_, frameHeight_);
    }
    SendEngineParameters();
    if (starsift::IStarsift* engine = capture_->Engine()) {
        telemetry_->SetEngineVersion(AskEngineVersion(*engine));
    }
    telemetry_->SetCameraFrameRate(capture_->FrameRate());
    // The watch restarts its frame count and timeout for the new pipeline.
    lastFramesDelivered_ = 0;
    lastFrameSeenMs_ = host_.clock.ProcessClockMs();
    return true;
}

void LiveSession::TearDownCapture() {
    if (!capture_) {
        return;
    }
    // Frames of the torn-down capture are added to framesBefore_, so the total in DeviceStatus
    // keeps rising.
    framesBefore_ += capture_->Health().framesDelivered;
    capture_->Stop();
    capture_.reset();
}

// What the main window sends a new filter.
void LiveSession::SendEngineParameters() {
    EngineLease engine(*engine_);
    if (!engine) {
        return;
    }
    const SetupData& data = model_->Data();
    const DerivedValues& derived = model_->Derived();
    std::uint32_t flags = session_->State().ModeFlags;
    // Zero flags means none set yet: the clean view, with the stacking choice when configured. The
    // setup's seeing and hot-pixel choices then set or clear their bits either way.
    if (flags == 0) {
        flags = starsift::ModeFlags::CleanView;
        if (config_.stackMode) {
            flags = starsift::WithStackingChoice(flags, *config_.stackMode);
        }
    }
    flags = data.CalcSeeing ? flags | starsift::ModeFlags::CalcSeeing
                            : flags & ~static_cast<std::uint32_t>(starsift::ModeFlags::CalcSeeing);
    flags = data.KillHotPixels
                ? flags | starsift::ModeFlags::KillHotPixels
                : flags & ~static_cast<std::uint32_t>(starsift::ModeFlags::KillHotPixels);
    session_->State().ModeFlags = flags;
    engine->SetFrameSize(data.CameraWidth, data.CameraHeight);
    engine->SetModeFlags(flags);
    // SecObs and the wavelength are scaled by 0.01 and 0.001 before the engine gets them.
    engine->SetOptics(static_cast<float>(derived.CalibratedFNumber), data.SecObs * 0.01f,
                      data.PixSize, data.Aperture, static_cast<float>(derived.AiryFwhm));
    engine->SetObserverTexts(data.UserName.c_str(), data.ScopeDesc.c_str(), data.Location.c_str());
    engine->SetWavelength(model_->Session().Wavelength * 0.001f);
    engine->SetLockRadius(data.LockRadius);
    engine->SetStacking(1, data.AcceptFraction, data.BkgThreshold, 0.0f);
    const Calibration& calibration = guideMount_->GuideState().calibration;
    engine->SetAxisAngles(calibration.WAngle, calibration.NAngle);
}

void LiveSession::BuildMount() {
    DriverBackends backends;
    backends.clock = &host_.clock;
    // A mount given in the config wins; otherwise a setup mount named "sim:" uses the simulated
    // sky's mount and lock, building the sky if needed.
    if (config_.inProcessMount.mount != nullptr) {
        backends.simulator = config_.inProcessMount.mount;
        backends.simulatorLock = config_.inProcessMount.lock;
        backends.simulatorWait = config_.inProcessMount.wait;
    } else if (model_->Data().ASCOMScopeName.rfind("sim:", 0) == 0) {
        backends.simulator = &Sky().Mount();
        backends.simulatorLock = &Sky().SkyLock();
    }
    // Waits the simulator asks for go through the scheduler unless the config supplied its own.
    if (!backends.simulatorWait) {
        Scheduler& scheduler = host_.scheduler;
        backends.simulatorWait = [&scheduler](std::uint32_t ms) { scheduler.Sleep(ms); };
    }
    backends.alpacaClientId = ProcessAlpacaClientId();
    mover_ = std::make_unique<ScopeMover>(
        ScopeMoverContext{host_.clock, host_.scheduler, host_.prompt, *debugLog_,
                          MakeTelescopeDriverFactory(backends), nullptr, nullptr});
    guideMount_ = std::make_unique<MoverGuideMount>(*mover_);
    telemetryMount_ = std::make_unique<ScopeMoverTelemetryMount>(*mover_);
    model_->AttachMount(mover_.get());
}

void LiveSession::OpenTelemetry() {
    if (config_.sharedBlockName) {
        sharedBlock_ =
            std::make_unique<SharedPositionBlock>(*config_.sharedBlockName, debugLog_.get());
    }
    TelemetryHubContext context{host_.clock, *debugLog_, *model_, *guideMount_, *telemetryMount_};
    context.commentPrompt = host_.commentPrompt;
    context.alert = &host_.prompt;
    context.datagrams = config_.datagrams;
    context.sharedBlock = sharedBlock_.get();
    telemetry_ = std::make_unique<TelemetryHub>(context);
    mover_->SetBroadcast(telemetry_.get());
    if (host_.window == nullptr) {
        ownWindow_ = std::make_unique<HeadlessWindow>(*this);
    }
    // Only marked here, because RemoteControl needs the guiding session and the assistant, which
    // Start builds later.
    if (config_.remoteSocketPath) {
        // The remote control is made once the session exists (OpenRemote).
        remoteChannelWanted_ = true;
    }
}

void LiveSession::OpenRemote() {
    // Runs once: it does nothing without a wanted socket or with a channel already made.
    if (!remoteChannelWanted_ || remoteChannel_) {
        return;
    }
    remoteControl_ = std::make_unique<RemoteControl>(RemoteControlContext{
        *session_, *guideMount_, *model_, *engine_, host_.scheduler, *debugLog_, *telemetry_,
        mover_.get(), host_.window != nullptr ? host_.window : ownWindow_.get(), assistant_.get()});
    remoteChannel_ = std::make_unique<RemoteChannel>(*remoteControl_, debugLog_.get());
    remotePoll_ = std::make_unique<RemotePollTimer>(host_.scheduler, *remoteChannel_);
}

void LiveSession::ConnectMount() {
    SetupData& data = model_->Data();
    debugLog_->Write("DialogCreated");
    bool connected = false;
    // A mount is connected when the setup asks for it or names one; a failure is noted and the
    // session goes on.
    if (data.ConnectToASCOM || !data.ASCOMScopeName.empty()) {
        debugLog_->Write("connect to ascom");
        connected = mover_->ConnectFromSetup(data, data.ASCOMScopeName, false);
        if (!connected) {
            Note("The mount " + data.ASCOMScopeName + " did not connect; guiding needs it");
        }
    }
    model_->Calculate();
    debugLog_->Write("onbnclicked useprevcal");
    session_->UsePrevCal();
    telemetry_->SendCurrentCalInfo();
    // Exposure and gain from the setup are sent only with a running capture.
    if (capture_ && data.UseCameraSettings) {
        capture_->SetExposure(data.Exposure);
        capture_->SetGain(data.Gain);
    }
    if (connected && config_.testPulseAsync) {
        mover_->TestAsyncPulseGuide();
    }
    // The warning is shown only here, during Start, for values above 50.
    if (data.DecLashPlus > 50 || data.DecLashMinus > 50) {
        host_.prompt.Show(PromptKind::kWarning, kDecLashWarning);
    }
    debugLog_->Write("enable guide guidexy center calibrated");
    if (host_.view != nullptr) {
        host_.view->EnableGuideCommands(true);
        host_.view->ShowCalibrated(true);
    }
}

// --- Commands ---

void LiveSession::Calibrate() {
    session_->FullCalibrate();
}

bool LiveSession::CalibrationCompleted() const {
    // Completed when the box closed with done, or when the calibration run reports it kept its
    // last run.
    return lastCalibrationResult_ == kProgressDone || session_->CalibrationRun().LastRunKept();
}

bool LiveSession::Calibrating() const {
    // Calibration is running exactly while its progress box is open.
    return calibrationBox_->IsOpen();
}

void LiveSession::CancelCalibration() {
    if (calibrationBox_->IsOpen()) {
        calibrationBox_->Close(kProgressCancelled);
    }
}

bool LiveSession::SetGuiding(bool on) {
    // GuideCommand toggles guiding, so it is sent only when the state differs; the result checks
    // that it took.
    if (session_->State().Guiding != on) {
        session_->GuideCommand();
    }
    return session_->State().Guiding == on;
}

void LiveSession::Dither() {
    session_->Dither();
}

bool LiveSession::SetLogging(bool on, bool fromButton) {
    // The telemetry gets the current frame rate before logging is switched.
    if (capture_) {
        telemetry_->SetCameraFrameRate(capture_->FrameRate());
    }
    return telemetry_->SetLogging(
        on, fromButton ? LogSwitchOrigin::kButton : LogSwitchOrigin::kHeadless);
}

void LiveSession::SetLocked(bool on) {
    // ToggleLock flips the lock, so it is called only when the state differs.
    if (session_->State().Locked != on) {
        session_->ToggleLock();
    }
}

void LiveSession::SetLockPosition(int x, int y) {
    EngineLease engine(*engine_);
    if (engine) {
        engine->SetLockPosition(x, y);
    }
}

bool LiveSession::ReconnectCamera(bool choose) {
    // The tick must not read a filter that is going away.
    session_->SetTickEnabled(false);
    std::string error;
    const bool ok = BuildCapture(choose, &error);
    session_->SetTickEnabled(true);
    if (ok) {
        ++cameraReconnects_;
        // A rebuilt capture also clears a stop the user asked for.
        captureStopped_ = false;
    } else {
        debugLog_->Write("Camera rebuild failed: " + error);
    }
    return ok;
}

void LiveSession::ApplySetup() {
    const SetupData& data = model_->Data();
    // A stopped capture is built with the new setup when it starts again.
    const bool rebuild = !captureStopped_ && (!capture_ || data.CameraName != camera_.name ||
                                              data.CameraWidth != capture_->Width() ||
                                              data.CameraHeight != capture_->Height());
    // Whether to rebuild is decided before Calculate, against the running capture's name and size.
    model_->Calculate();
    if (rebuild) {
        ReconnectCamera(false);
    } else {
        SendEngineParameters();
    }
    session_->ApplySetup();
}

std::optional<CameraExposure> LiveSession::SetCameraExposure(int value) {
    // The exposure returned is the capture's value and range after the change, cast to int.
    if (!capture_ || !capture_->SetExposure(value)) {
        return std::nullopt;
    }
    const ControlRange range = capture_->Exposure();
    return CameraExposure{static_cast<int>(range.value), static_cast<int>(range.minimum),
                          static_cast<int>(range.maximum)};
}

bool LiveSession::SetCameraGain(int value) {
    return capture_ && capture_->SetGain(value);
}

void LiveSession::SetFrameSink(FrameSink sink) {
    frames_->Set(std::move(sink));
}

void LiveSession::KeepLatestFrame(bool on) {
    frames_->SetKeepLatest(on);
}

bool LiveSession::LatestFrame(GrayFrameCopy* frame) const {
    return frames_->Latest(frame);
}

void LiveSession::StopCapture() {
    if (captureStopped_ || closed_) {
        return;
    }
    // Calibration and guiding stop and pauses clear first, so nothing goes on waiting for frames
    // from the capture being removed.
    CancelCalibration();
    SetGuiding(false);
    session_->State().PulsesPaused = false;
    session_->State().ReadsPaused = false;
    if (mover_->Moving) {
        mover_->StopMove();
    }
    session_->SetTickEnabled(false);
    TearDownCapture();
    session_->SetTickEnabled(true);  // the tick finds no filter and does nothing
    // Latest reports no frame until a new capture delivers one.
    frames_->Forget();
    captureStopped_ = true;
    // A stopped capture is not a lost camera; the watch skips the camera until capture starts
    // again.
    cameraLost_ = false;
    debugLog_->Write("Capture stopped");
}

bool LiveSession::StartCapture(std::string* error) {
    if (closed_) {
        if (error != nullptr) {
            *error = "the session is closed";
        }
        return false;
    }
    if (!captureStopped_) {
        return true;
    }
    session_->SetTickEnabled(false);
    std::string reason;
    const bool ok = BuildCapture(false, &reason);
    session_->SetTickEnabled(true);
    if (!ok) {
        debugLog_->Write("Capture did not start: " + reason);
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    }
    captureStopped_ = false;
    lastFrameSeenMs_ = host_.clock.ProcessClockMs();
    debugLog_->Write("Capture started");
    return true;
}

void LiveSession::Close() {
    if (closed_) {
        return;
    }
    // Set first, so a second Close, and StopCapture or StartCapture afterwards, do nothing.
    closed_ = true;
    // Shutdown order: the watch and remote commands stop first, then guiding and the session,
    // mount motion, telemetry, the tick, the capture and the shared block, and the debug log ends
    // last.
    host_.scheduler.StopTimer(kDeviceWatchTimer);
    if (assistant_) {
        assistant_->Cancel();
    }
    if (remotePoll_) {
        remotePoll_->Stop();
    }
    if (remoteChannel_) {
        remoteChannel_->Close();
    }
    if (session_) {
        if (session_->State().Guiding) {
            session_->StopGuiding();
            session_->State().Guiding = false;
        }
        session_->Close();
    }
    if (mover_ && mover_->Moving) {
        mover_->StopMove();
    }
    if (telemetry_) {
        telemetry_->Close();
    }
    if (session_) {
        session_->SetTickEnabled(false);
    }
    TearDownCapture();
    if (sharedBlock_) {
        sharedBlock_->Close();
    }
    if (debugLog_) {
        WriteEndDebug(*debugLog_);
    }
}

// --- Read-outs ---

const FrameStarHistory& LiveSession::FrameStars() const {
    return frameStars_->History();
}

LiveDeviceStatus LiveSession::DeviceStatus() const {
    LiveDeviceStatus status;
    status.cameraName = camera_.name;
    const CaptureHealth health = capture_ ? capture_->Health() : CaptureHealth{};
    status.cameraStreaming = capture_ && health.running && !cameraLost_;
    status.cameraLost = cameraLost_;
    status.framesDelivered = framesBefore_ + health.framesDelivered;
    status.ticksWithoutFrame = ticksWithoutFrame_;
    status.cameraReconnects = cameraReconnects_;
    status.mountConnected = mover_ && mover_->IsUsable() && !mountLost_;
    status.mountLost = mountLost_;
    status.mountReconnects = mountReconnects_;
    return status;
}

std::string LiveSession::RemoteSocketPath() const {
    // Empty when there is no channel or it did not open.
    return remoteChannel_ && remoteChannel_->IsOpen() ? remoteChannel_->Path() : std::string();
}

std::vector<std::string> LiveSession::LogFiles() const {
    std::vector<std::string> paths;
    const GuideLogger& logger = telemetry_->Logger();
    for (const LogFile* file : {&logger.ShortLog(), &logger.FullLog(), &logger.PecPrepLog()}) {
        if (file->IsOpen()) {
            paths.push_back(file->Path());
        }
    }
    return paths;
}

// --- Devices that go away ---

void LiveSession::WatchDevices() {
    // The session tick does nothing without a pipeline: those ticks found no frame either.
    if (!captureStopped_) {
        if (engine_->Acquire() == nullptr) {
            ++ticksWithoutFrame_;
        }
        WatchCamera();
    }
    WatchMount();
}

void LiveSession::WatchCamera() {
    const std::int64_t now = host_.clock.ProcessClockMs();
    const CaptureHealth health = capture_ ? capture_->Health() : CaptureHealth{};
    // Any change in the delivered count counts as a frame: the time is refreshed and a lost camera
    // is reported back.
    if (capture_ && health.framesDelivered != lastFramesDelivered_) {
        lastFramesDelivered_ = health.framesDelivered;
        lastFrameSeenMs_ = now;
        if (cameraLost_) {
            cameraLost_ = false;
            Note(kCameraBack);
            telemetry_->WriteGuideLogText("# " + std::string(kCameraBack) + "\n");
        }
        return;
    }
    if (!cameraLost_) {
        // Allowed silence is the larger of the configured timeout and four frame periods. Example:
        // 2 fps with a 3000 ms timeout gives max(3000, 2000) = 3000 ms; 0.5 fps gives 8000 ms; no
        // capture counts as 1 fps.
        const double fps = capture_ ? std::max(0.1, capture_->FrameRate()) : 1.0;
        const auto allowed = std::max<std::int64_t>(config_.retry.frameTimeoutMs,
                                                    static_cast<std::int64_t>(4000.0 / fps));
        if (now - lastFrameSeenMs_ < allowed) {
            return;
        }
        cameraLost_ = true;
        cameraRetryMs_ = config_.retry.firstRetryMs;
        nextCameraRetryMs_ = now + cameraRetryMs_;
        debugLog_->Write(kCameraGone);
        host_.prompt.Show(PromptKind::kWarning, kCameraGone);
        telemetry_->WriteGuideLogText("# " + std::string(kCameraGone) + "\n");
        return;
    }
    // While the camera is lost, a rebuild is tried each time the retry time passes.
    if (now < nextCameraRetryMs_) {
        return;
    }
    debugLog_->Write("Reconnecting the camera " + camera_.name);
    if (ReconnectCamera(false)) {
        // Streaming again once its first frame arrives.
        lastFrameSeenMs_ = now;
    }
    // The wait doubles after each try, successful or not, up to the maximum. Example: a first wait
    // of 1000 ms gives 2000, then 4000, until maxRetryMs.
    cameraRetryMs_ = std::min(cameraRetryMs_ * 2, config_.retry.maxRetryMs);
    nextCameraRetryMs_ = now + cameraRetryMs_;
}

void LiveSession::WatchMount() {
    // Nothing to watch without a telescope and its driver.
    if (!mover_->HasTelescope() || mover_->GetTelescope() == nullptr) {
        return;
    }
    Telescope& telescope = *mover_->GetTelescope();
    TelescopeDriver* driver = telescope.Driver();
    if (driver == nullptr) {
        return;
    }
    const std::int64_t now = host_.clock.ProcessClockMs();
    // A connected mount is checked every mountCheckMs; a lost one waits for its retry time
    // instead.
    if (mountLost_ ? now < nextMountRetryMs_ : now < nextMountCheckMs_) {
        return;
    }
    nextMountCheckMs_ = now + config_.retry.mountCheckMs;
    const auto connected = driver->Connected();
    // A failed read counts as down, the same as a false answer.
    const bool up = connected.Ok() && connected.value;
    if (up) {
        if (mountLost_) {
            mountLost_ = false;
            ++mountReconnects_;
            Note(kMountBack);
        }
        return;
    }
    // The first failure warns once; later failures double the wait up to the maximum.
    if (!mountLost_) {
        mountLost_ = true;
        mountRetryMs_ = config_.retry.firstRetryMs;
        debugLog_->Write(kMountGone);
        host_.prompt.Show(PromptKind::kWarning, kMountGone);
    } else {
        mountRetryMs_ = std::min(mountRetryMs_ * 2, config_.retry.maxRetryMs);
    }
    nextMountRetryMs_ = now + mountRetryMs_;
    // A restarted server knows nothing of the old connection: ask for it again.
    const DriverStatus status = driver->SetConnected(true);
    // If the driver accepts and then reports connected, the mount is back at once; otherwise the
    // next retry waits its turn.
    if (status.Ok()) {
        const auto again = driver->Connected();
        if (again.Ok() && again.value) {
            mountLost_ = false;
            ++mountReconnects_;
            Note(kMountBack);
        }
    }
}

}  // namespace corvale
