#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "corvale/capture/video_capture.h"
#include "corvale/guiding/guiding_options.h"
#include "corvale/guiding/guiding_session.h"
#include "corvale/guiding/progress_box.h"
#include "corvale/guiding/session_view.h"
#include "corvale/session/capture_provider.h"
#include "corvale/telemetry/remote_window.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "platform/scheduler.h"
#include "simulator/sim_observatory_options.h"

namespace corvale {

class DatagramSink;
class DebugLog;
class EngineAccess;
class FrameStarFeed;
class FrameStarHistory;
class GuidingAssistant;
class HeadlessProgressBox;
class LogCommentPrompt;
class MoverGuideMount;
class RemoteChannel;
class RemoteControl;
class RemotePollTimer;
class RemoteWindow;
class ScopeMover;
class ScopeMoverTelemetryMount;
class SetupModel;
class SharedPositionBlock;
class TelemetryHub;
class WorkingDirectory;

namespace sim {
class SimMount;
class SimObservatory;
}  // namespace sim

// What the face of the program (window, headless runner, test) lends the session. Everything
// outlives the session. The session runs on the scheduler's thread only: the window drives it
// with its own timers, the headless runner with a LoopScheduler, tests with a VirtualScheduler.
struct LiveSessionHost {
    const Clock& clock;
    Scheduler& scheduler;
    Prompt& prompt;                         // message boxes; headless: debug log and standard error
    SessionView* view = nullptr;            // the window's fields and charts
    RemoteWindow* window = nullptr;         // image, exposure, gain, close; none: refused
    ProgressBox* calibrationBox = nullptr;  // none: a box without a screen
    ProgressBox* centeringBox = nullptr;    // none: a box without a screen
    CameraSelector* cameraSelector = nullptr;   // none: the selector counts as cancelled
    LogCommentPrompt* commentPrompt = nullptr;  // the "Log" button's comment; none: not asked
    std::ostream* messages = nullptr;           // notes of a run without a window
};

// The simulated mount of a run that brings its own (virtual time): the session drives it
// instead of the one of its sky. Every access holds `lock` when given.
struct InProcessMount {
    sim::SimMount* mount = nullptr;
    std::mutex* lock = nullptr;
    std::function<void(std::uint32_t ms)> wait;  // blocks for a synchronous pulse
};

// When a vanished device is tried again: the first retry after `firstRetryMs`, each further
// one twice as late, never later than `maxRetryMs`.
struct DeviceRetry {
    std::uint32_t firstRetryMs = 2000;
    std::uint32_t maxRetryMs = 16000;
    // No frame for this long while the camera should stream: the camera is gone. At least
    // four frame periods are always allowed.
    std::uint32_t frameTimeoutMs = 2000;
    // How often the session looks at the camera and the mount: at the session tick's pace,
    // so that a tick without any pipeline counts as one without a frame.
    std::uint32_t watchPeriodMs = 500;
    // The mount is asked whether it is connected this often (a request to its server each time).
    std::uint32_t mountCheckMs = 2000;
};

// The machine's video devices and the simulated camera, nothing on the network.
inline CameraSources LocalCameraSources() {
    CameraSources sources;
    sources.network.discoverAlpaca = false;
    return sources;
}

// How the session is put together.
struct LiveSessionConfig {
    // The per-user program folder (debug log, default setup file) and the documents folder
    // ("Corvale" inside it holds the hot pixel file).
    std::string userFolder;
    std::string documentsFolder;
    bool writeDebugLog = true;
    // Calculate moves the process's current directory to OutputDir, as the program does;
    // false keeps it in memory (tests).
    bool processWorkingDirectory = true;

    // The setup file (the command line, or the first recent file); none: the default file in
    // the user folder.
    std::optional<std::string> setupFile;
    // No setup file given: a fresh default setup saved under this name in the user folder
    // (so that a run never overwrites the user's own); empty: the default setup file.
    std::string freshSetupName;
    // Loads the setup in place of the above (the window's start-up with its recent files); a
    // failed load keeps the defaults, as the program does.
    std::function<void(SetupModel&, DebugLog&)> loadSetup;
    // "Key=Value" values applied after the load (headless runs, tests).
    std::vector<std::string> setupSettings;
    // Last word on the loaded setup before it is first used (a run that knows its camera and
    // mount in advance).
    std::function<void(SetupModel&)> adjustSetup;

    // The remote channel's socket; empty: "$XDG_RUNTIME_DIR/corvale/remote.sock"; nullopt:
    // no remote channel.
    std::optional<std::string> remoteSocketPath = std::string();
    // The shared position block's name; nullopt: no exchange with a second instance.
    std::optional<std::string> sharedBlockName = std::string("/QVDATA");
    DatagramSink* datagrams = nullptr;  // none: UDP as the setup says (DoBroadcast)

    // The sky behind the simulated camera and the sim:// mount (system clock), unless the
    // caller brings its own cameras and mount.
    sim::SimObservatoryOptions simulator;
    CaptureProvider* captures = nullptr;  // none: the program's cameras (below)
    // Where the program's cameras are looked for. Alpaca discovery and INDI servers are off
    // unless asked for: a camera named by address in the setup needs neither.
    CameraSources cameraSources = LocalCameraSources();
    InProcessMount inProcessMount;  // none: the mount of the simulated sky

    GuidingOptions guiding;
    // The engine's stacking choice at start (0 ... 4, starsift::WithStackingChoice); none:
    // the engine's default.
    std::optional<int> stackMode;
    std::uint32_t ditherSeed = 1;
    // Start-up asks the mount with a one-second East pulse whether its pulses are
    // asynchronous (a run that must not move its mount before calibrating turns it off).
    bool testPulseAsync = true;
    DeviceRetry retry;
};

// What the session knows about its devices (status line, summaries, tests).
struct LiveDeviceStatus {
    std::string cameraName;
    bool cameraStreaming = false;         // frames arrive
    bool cameraLost = false;              // the camera stopped delivering; being retried
    std::uint64_t framesDelivered = 0;    // by every pipeline of the run together
    std::uint64_t ticksWithoutFrame = 0;  // session ticks that found no new frame
    int cameraReconnects = 0;
    bool mountConnected = false;
    bool mountLost = false;  // the mount stopped answering; being retried
    int mountReconnects = 0;
};

// A copy of a recent analysed frame in gray levels, rows packed top-down.
struct GrayFrameCopy {
    int width = 0;
    int height = 0;
    std::uint64_t index = 0;
    std::vector<std::uint8_t> pixels;
};

// One live Corvale session assembled from a setup: the debug log, the setup model, the camera
// chosen by name and its capture pipeline with the star analysis filter, the mount named by
// ASCOMScopeName (alpaca://, indi://, sim://) behind the ScopeMover, the guiding session on the
// host's scheduler and clock, and the telemetry (guide logs, status datagrams, the remote
// channel and the shared position block). The window, the headless runner (real or virtual
// time) and the tests build sessions only through this class.
//
// Start-up follows the program: debug log, setup, capture, engine check, session tick, shared
// block and remote channel, setup applied, then the mount is connected, the previous
// calibration restored and announced. Close (or the destructor) stops it cleanly: pulses
// ended, timers stopped, logs closed, the socket and the shared block removed.
//
// A camera that stops delivering or a mount that stops answering is said once, guided around
// (no pulse on a frame that never came) and tried again with a growing pause until it is back;
// guiding then goes on with the same calibration.
class LiveSession {
public:
    using FrameSink = VideoCapture::FrameSink;

    // Null, with a reason the user can read, when the session cannot start (setup file that
    // cannot be read, no camera at all, a setting that is not understood). A mount that does not
    // connect is not fatal: the session runs and says so, as the program does.
    static std::unique_ptr<LiveSession> Create(const LiveSessionConfig& config,
                                               const LiveSessionHost& host, std::string* error);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // --- Commands (the main window's buttons, the runner's options) ---

    // "Calibrate": the full calibration runs on the session's timers; the calibration box
    // closes with kProgressDone when it completed.
    void Calibrate();
    bool Calibrating() const;
    // "Cancel" on the calibration box.
    void CancelCalibration();
    // The last calibration run ran to its end.
    // A cancel on the way back to the start still leaves a completed calibration.
    bool CalibrationCompleted() const;
    // "GUIDE": starts or stops guiding; true when guiding is now as asked.
    bool SetGuiding(bool on);
    void Dither();
    // "Log": true when the guide logs are now as asked. `fromButton` asks for the comment.
    bool SetLogging(bool on, bool fromButton = false);
    // "LockStar", and a lock position picked on the live view (camera pixels, y from the top).
    void SetLocked(bool on);
    void SetLockPosition(int x, int y);
    // Rebuilds the capture; `choose` shows the camera selector ("Choose Camera"). True when a
    // camera streams afterwards.
    bool ReconnectCamera(bool choose = false);
    // The setup changed (setup dialog OK, a setup file opened): recompute, send it to the
    // filter, the mount and the session; the capture is rebuilt when the camera or its size
    // changed.
    void ApplySetup();
    // The camera's controls; nothing or false without a camera that has them.
    std::optional<CameraExposure> SetCameraExposure(int value);
    bool SetCameraGain(int value);
    // The frames the window paints; kept across capture rebuilds. Called on the streaming
    // thread; must not block.
    void SetFrameSink(FrameSink sink);
    // Keeps a gray copy of a recent frame (a few a second) for LatestFrame.
    void KeepLatestFrame(bool on);
    // False when no frame was kept since the capture started.
    bool LatestFrame(GrayFrameCopy* frame) const;
    // Frames stop flowing into the star analysis: calibration is cancelled, guiding stops and
    // the capture is torn down. A stopped capture is no lost camera: nobody reconnects it
    // until StartCapture (or a camera rebuild) runs it again.
    void StopCapture();
    bool StartCapture(std::string* error);
    bool CaptureStopped() const { return captureStopped_; }
    // The remote "close" command or a signal: the runner ends its loop when this is set.
    void RequestClose() { closeRequested_ = true; }
    bool CloseRequested() const { return closeRequested_; }
    // Stops everything; safe to call twice.
    void Close();

    // --- Read-outs ---

    GuidingSession& Guiding() { return *session_; }
    const Clock& SessionClock() const { return host_.clock; }
    Scheduler& SessionScheduler() { return host_.scheduler; }
    // The star analysis of the running capture; acquires nothing while there is none.
    EngineAccess& Engine();
    const SessionState& State() const;
    SetupModel& Setup() { return *model_; }
    const std::string& SetupFile() const { return setupFile_; }
    DebugLog& Log() { return *debugLog_; }
    VideoCapture* Capture() { return capture_.get(); }
    ScopeMover& Mover() { return *mover_; }
    MoverGuideMount& GuideMount() { return *guideMount_; }
    TelemetryHub& Telemetry() { return *telemetry_; }
    // The block shared with a second instance; null when there is no exchange.
    SharedPositionBlock* SharedBlock() { return sharedBlock_.get(); }
    LiveDeviceStatus DeviceStatus() const;
    // The star on every analysed frame (video rate), newest kept.
    const FrameStarHistory& FrameStars() const;
    // Watches the star without guiding and recommends guide settings; applying them applies
    // the setup to the session.
    GuidingAssistant& Assistant() { return *assistant_; }
    // The sky behind the simulated camera and sim:// (null when the run brought its own).
    sim::SimObservatory* Observatory() { return observatory_.get(); }
    // The remote channel's socket while it is open; empty otherwise.
    std::string RemoteSocketPath() const;
    // Guide logs open now.
    std::vector<std::string> LogFiles() const;

private:
    class SessionEngine;
    class FrameRelay;
    class HeadlessWindow;
    class ViewRelay;
    class BoxRelay;

    LiveSession(const LiveSessionConfig& config, const LiveSessionHost& host);
    bool Start(std::string* error);
    bool LoadSetup(std::string* error);
    bool ApplySettings(std::string* error);
    bool BuildCapture(bool choose, std::string* error);
    void TearDownCapture();
    void SendEngineParameters();
    sim::SimObservatory& Sky();
    void BuildMount();
    void OpenTelemetry();
    void OpenRemote();
    void ConnectMount();
    void WatchDevices();
    void WatchCamera();
    void WatchMount();
    void Note(const std::string& text);

    LiveSessionConfig config_;
    LiveSessionHost host_;
    std::ostream nullStream_{nullptr};
    std::unique_ptr<DebugLog> debugLog_;
    std::unique_ptr<WorkingDirectory> workingDirectory_;
    std::unique_ptr<SetupModel> model_;
    std::string setupFile_;
    std::unique_ptr<sim::SimObservatory> observatory_;
    std::unique_ptr<CaptureProvider> ownCaptures_;
    CaptureProvider* captures_ = nullptr;
    CameraEntry camera_;
    std::unique_ptr<VideoCapture> capture_;
    std::shared_ptr<FrameRelay> frames_;
    std::shared_ptr<FrameStarFeed> frameStars_;
    std::unique_ptr<SessionEngine> engine_;
    std::unique_ptr<ScopeMover> mover_;
    std::unique_ptr<MoverGuideMount> guideMount_;
    std::unique_ptr<ScopeMoverTelemetryMount> telemetryMount_;
    std::unique_ptr<TelemetryHub> telemetry_;
    std::unique_ptr<SharedPositionBlock> sharedBlock_;
    std::unique_ptr<HeadlessProgressBox> ownCalibrationBox_;
    std::unique_ptr<HeadlessProgressBox> ownCentreBox_;
    std::unique_ptr<BoxRelay> calibrationBox_;
    int lastCalibrationResult_ = 0;
    std::unique_ptr<GuidingSession> session_;
    std::unique_ptr<GuidingAssistant> assistant_;
    std::unique_ptr<HeadlessWindow> ownWindow_;
    std::unique_ptr<ViewRelay> view_;
    bool remoteChannelWanted_ = false;
    std::unique_ptr<RemoteControl> remoteControl_;
    std::unique_ptr<RemoteChannel> remoteChannel_;
    std::unique_ptr<RemotePollTimer> remotePoll_;

    // The devices' health, looked at every watch period.
    std::uint64_t framesBefore_ = 0;  // delivered by earlier pipelines of the run
    std::int64_t lastFrameSeenMs_ = 0;
    std::uint64_t lastFramesDelivered_ = 0;
    int frameWidth_ = 0;  // the size the session was last told
    int frameHeight_ = 0;
    std::uint64_t ticksWithoutFrame_ = 0;
    bool cameraLost_ = false;
    std::int64_t nextCameraRetryMs_ = 0;
    std::uint32_t cameraRetryMs_ = 0;
    int cameraReconnects_ = 0;
    std::int64_t nextMountCheckMs_ = 0;
    bool mountLost_ = false;
    std::int64_t nextMountRetryMs_ = 0;
    std::uint32_t mountRetryMs_ = 0;
    int mountReconnects_ = 0;
    bool captureStopped_ = false;
    bool closeRequested_ = false;
    bool closed_ = false;
};

}  // namespace corvale
