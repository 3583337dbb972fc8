#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "corvale/guiding/guiding_session.h"
#include "corvale/guiding/mover/mover_guide_mount.h"
#include "corvale/guiding/progress_box.h"
#include "corvale/headless/feed_capture.h"
#include "corvale/headless/rms_accumulator.h"
#include "corvale/headless/run_summary.h"
#include "corvale/headless/sim_video_feed.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/session/live_session.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/log_comment_prompt.h"
#include "platform/headless_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_scheduler.h"
#include "simulator/sim_camera.h"
#include "simulator/sim_mount.h"

namespace corvale {

class ScopeMoverTelemetryMount;
class TelemetryHub;

// What a simulated session is made of.
struct SimulatedSessionConfig {
    sim::SimMountOptions mount;
    sim::SimCameraOptions camera;  // a scale of NaN takes the setup's image scale

    // The per-user program folder of this run (debug log, default setup file); the engine looks
    // for its hot pixel file in the "Corvale" folder inside `documentsFolder`.
    std::string userFolder;
    std::string documentsFolder;
    bool writeDebugLog = true;
    // Calculate moves the process's current directory to OutputDir (as the program does);
    // false keeps it in memory (tests).
    bool processWorkingDirectory = true;

    // A setup file to load; none: a fresh default setup, saved in the user folder first.
    std::optional<std::string> setupFile;
    // "Key=Value" setup values, applied after the load.
    std::vector<std::string> setupSettings;
    // How the picture and the guide directions change on a meridian flip (setup dialog flags).
    bool rot180OnFlip = false;
    bool nsRevOnFlip = false;
    bool ewRevOnFlip = false;

    // Civil time at the start (UTC, ms since 1970); 0: the machine's time now.
    std::int64_t startUnixMs = 0;
    std::uint32_t ditherSeed = 1;
    // The predictive periodic correction (CorvaGuiding), off as in the program.
    bool periodicCorrection = false;
    GuideLaw guideLaw = GuideLaw::kStandard;
    // The engine's stacking choice (0 ... 4, starsift::WithStackingChoice); none: Centroid.
    std::optional<int> stackMode;
    std::ostream* messages = nullptr;  // prompts and notes; none: discarded

    // A window on the session; none: the session's own headless parts. The view gets every
    // call after the summary has taken what it needs.
    SessionView* view = nullptr;
    Prompt* prompt = nullptr;
    ProgressBox* calibrationBox = nullptr;
    ProgressBox* centeringBox = nullptr;
    LogCommentPrompt* commentPrompt = nullptr;
    // The block shared with a second instance (e.g. "/QVDATA"); none: no exchange.
    std::optional<std::string> sharedBlockName;
    // Loads the setup in place of `setupFile` (a window's start-up with its recent files);
    // a failed load keeps the defaults, as the program does.
    std::function<void(SetupModel&, DebugLog&)> loadSetup;
};

// A whole Corvale session on the sky simulator, in virtual time: the live session assembled on
// a virtual clock and scheduler, with the simulated camera streaming into the star analysis
// filter as its only camera (FeedCaptureProvider) and the simulated mount behind sim://. It
// starts as the program does and then runs calibration, guiding, dithers and meridian flips on
// command, recording what the program measured and what the simulator knows to be true.
class SimulatedSession {
public:
    // Null, with a reason, when the session cannot be built (unknown setting, unreadable
    // setup file, mount that does not connect).
    static std::unique_ptr<SimulatedSession> Create(const SimulatedSessionConfig& config,
                                                    std::string* error);
    ~SimulatedSession();
    SimulatedSession(const SimulatedSession&) = delete;
    SimulatedSession& operator=(const SimulatedSession&) = delete;

    // Runs a calibration to its end (or until `timeoutSeconds` of simulated time; the run is
    // then cancelled). True when it completed.
    bool Calibrate(double timeoutSeconds = 1800);

    // Starts guiding on the star where it is; false when guiding did not start.
    bool StartGuiding();
    void StopGuiding();
    // The mount moves to the other side of the pier (between calibration and guiding).
    void FlipPierSide();
    void Dither();
    // Switches the guide logs on (no comment prompt) for the rest of the run.
    bool StartLogging();
    void StopLogging();
    bool Logging() const { return live_->State().Logging; }
    // The guide logs open now.
    std::vector<std::string> LogFiles() const;

    // The main window closes: every timer stops and the logs close. Once only; the
    // destructor closes a session nobody closed.
    void Close();

    // Runs the program for `seconds` of simulated time.
    void Run(double seconds);

    // What has been measured and known so far.
    CalibrationSummary CalibrationResult() const;
    GuidingSummary GuidingResult() const;
    void FillSummary(RunSummary& summary) const;

    // The parts, for tests and the benchmark.
    VirtualClock& Clock() { return clock_; }
    VirtualScheduler& Scheduler() { return scheduler_; }
    SetupModel& Setup() { return live_->Setup(); }
    sim::SimMount& Mount() { return *mount_; }
    sim::SimCamera& Camera() const { return *captures_->Camera(); }
    SimVideoFeed& Feed() const { return *captures_->Feed(); }
    FeedCaptureProvider& Cameras() { return *captures_; }
    ScopeMover& Mover() { return live_->Mover(); }
    ScopeGuideState& Guide() { return live_->GuideMount().GuideState(); }
    GuidingSession& Session() const { return live_->Guiding(); }
    MoverGuideMount& SessionMount() { return live_->GuideMount(); }
    TelemetryHub& Telemetry() const { return live_->Telemetry(); }
    LiveSession& Live() { return *live_; }
    HeadlessProgressBox& CalibrationBox() { return calibrationBox_; }
    DebugLog& Log() { return live_->Log(); }
    Prompt& PromptInUse() { return config_.prompt != nullptr ? *config_.prompt : prompt_; }
    EngineAccess& Engine() { return live_->Engine(); }
    HeadlessPrompt& Prompts() { return prompt_; }
    const std::string& SetupFile() const { return setupFile_; }
    double Seconds() const { return static_cast<double>(clock_.ElapsedMs()) / 1000.0; }

    // The true image speed in pixels per second of the mount's guide rates.
    double TrueEastWestRate() const;
    double TrueNorthSouthRate() const;

    // The guide target and the true star error against it, arc-seconds (West, North).
    sim::SimSkyOffset TrueGuideError();

private:
    class View;

    explicit SimulatedSession(const SimulatedSessionConfig& config);
    bool Build(std::string* error);
    void AdjustSetup(SetupModel& model);
    void SampleTruth();
    // The true pointing now against the starting pointing.
    SkyOffset TrueOffsetFromStart() const;
    void MarkStartPointing();
    void CountPulse(const sim::SimPulseEvent& pulse);
    void Note(const std::string& text);

    SimulatedSessionConfig config_;
    VirtualClock clock_;
    VirtualScheduler scheduler_{clock_};
    DebugLog debugLog_;
    std::ostream nullStream_{nullptr};  // messages nobody asked for
    HeadlessPrompt prompt_;
    std::string setupFile_;
    std::unique_ptr<sim::SimMount> mount_;
    std::unique_ptr<sim::SimMount> unguidedTwin_;  // the same mount, never pulsed
    std::unique_ptr<FeedCaptureProvider> captures_;
    HeadlessProgressBox calibrationBox_;
    HeadlessProgressBox centeringBox_;
    std::unique_ptr<View> view_;
    std::unique_ptr<LiveSession> live_;
    const SetupModel* adjusted_ = nullptr;  // the session's setup, once it is loaded

    CalibrationSummary calibration_;
    bool guidingRan_ = false;
    bool guidingActive_ = false;
    std::uint64_t guideStartMs_ = 0;
    std::uint64_t guideMs_ = 0;
    RmsAccumulator measured_;
    RmsAccumulator truePointing_;
    RmsAccumulator unguided_;
    PulseTotals pulses_;
    bool haveStartPointing_ = false;
    double startEast_ = 0;  // the true pointing at the start, arc-seconds on the sky
    double startNorth_ = 0;
    double offsetSumEast_ = 0;  // sums of the true offsets from it while guiding
    double offsetSumNorth_ = 0;
    std::int64_t offsetSamples_ = 0;
    int dithers_ = 0;
    int ticksWithoutStar_ = 0;
    bool closed_ = false;
};

}  // namespace corvale
