/*
 * Runs a live headless session and reports on it. It first resolves the setup file, the optional
 * served-sky address and the run folder into a LiveSessionConfig, then creates a LiveSession that
 * the LoopScheduler ticks. The phases run in a fixed order: calibration, the assistant, then
 * either guiding or an open-ended wait. Each phase starts only if nothing has failed and no stop
 * was asked, which every wait checks through the shared `stopping` predicate. SummaryView gathers
 * the measured guide error while guiding is on, StopSignals turns SIGINT and SIGTERM into one
 * flag, and LateLog passes prompt lines into the session log once it exists. At the end the
 * session is closed and a LiveRunSummary is written to `out`.
 */
#include "corvale/headless/live_runner.h"

#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>

#include "corvale/guiding/return_to_start_setting.h"
#include "corvale/headless/headless_assistant.h"
#include "corvale/headless/headless_guider.h"
#include "corvale/headless/headless_runner.h"
#include "corvale/headless/live_summary.h"
#include "corvale/headless/rms_accumulator.h"
#include "corvale/headless/sky_optics.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/session/live_session.h"
#include "corvale/session/session_guider.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_report.h"
#include "corvale/telemetry/telemetry_hub.h"
#include "platform/c_format.h"
#include "platform/environment.h"
#include "platform/headless_prompt.h"
#include "platform/ini_profile_store.h"
#include "platform/loop_scheduler.h"
#include "platform/system_clock.h"
#include "platform/user_folder.h"
#include "platform/working_directory.h"
#include "simulator/sim_camera_options.h"
#include "simulator/sim_option_text.h"

namespace corvale {

namespace {

// The open-ended waits repeat RunUntil in 200 ms pieces until `stopping` turns true.
constexpr std::uint32_t kLoopSliceMs = 200;
// 30 * 60 * 1000 = 1,800,000 ms, thirty minutes, after which a calibration still running is
// cancelled.
constexpr std::uint32_t kCalibrationLimitMs = 30 * 60 * 1000;
// Scheduler time given after a cancel, and once at the end, so that pulses already sent can finish
// before anything else happens.
constexpr std::uint32_t kLastPulsesMs = 1000;
// Length of the run for a served sky that has no guiding time and no guide server: it settles for
// 2 s, then ends.
constexpr std::uint32_t kSettleMs = 2000;

// A signal asks the run to end; the loop looks at it between events. A process has one set
// of signal handlers, hence one flag.
volatile std::sig_atomic_t stopSignal = 0;

// The handler only stores the signal number in the sig_atomic_t flag; the number is reported later
// as summary.stopSignal.
void OnStopSignal(int signal) {
    stopSignal = signal;
}

// SIGINT and SIGTERM end the run while this lives; the handlers before are restored after.
class StopSignals {
public:
    // The flag is cleared first so that a signal left from an earlier run in the same process does
    // not stop this one at once; std::signal returns the handlers in place, which the destructor
    // puts back.
    StopSignals() {
        stopSignal = 0;
        previousInt_ = std::signal(SIGINT, OnStopSignal);
        previousTerm_ = std::signal(SIGTERM, OnStopSignal);
    }
    ~StopSignals() {
        std::signal(SIGINT, previousInt_);
        std::signal(SIGTERM, previousTerm_);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True from the first caught signal until the next StopSignals is constructed.
    bool Raised() const { return stopSignal != 0; }

private:
    void (*previousInt_)(int) = SIG_DFL;
    void (*previousTerm_)(int) = SIG_DFL;
};

// The prompt's lines go to the session's debug log once it exists.
class LateLog final : public LogSink {
public:
    // Lines written before SetTarget are dropped, because target_ starts out null.
    void Write(std::string_view text) override {
        if (target_ != nullptr) {
            target_->Write(text);
        }
    }
    // RunLiveSession points this at session->Log() right after the session is created.
    void SetTarget(LogSink* target) { target_ = target; }

private:
    LogSink* target_ = nullptr;
};

// What a window would show, reduced to the run's summary: the measured guide error.
class SummaryView final : public SessionView {
public:
    // Ticks with no guide error, a missing frame or a negative star position are skipped. The
    // errors are added only while the last ShowGuiding call was true, so calibration and settling
    // ticks stay out of the RMS.
    void ShowTick(const TickReadout& readout) override {
        if (!readout.guideError || readout.frameMissing || readout.x < 0 || readout.y < 0) {
            return;
        }
        if (guiding_) {
            measured_.Add(readout.guideError->ew, readout.guideError->ns);
        }
    }
    void ShowGuiding(bool on) override { guiding_ = on; }
    const RmsAccumulator& Measured() const { return measured_; }

private:
    bool guiding_ = false;
    RmsAccumulator measured_;
};

// The program folder of the run: DIR/Corvale with --folder DIR; otherwise the user's own for
// a setup of theirs, a new temporary folder for a served sky.
std::string RunFolder(const HeadlessOptions& options, std::string* error) {
    // The branches are: no --folder but a setup gives the user folder; no --folder and no setup
    // gives a new temporary folder; --folder DIR gives DIR/Corvale.
    if (!options.folder && options.setupFile) {
        return UserFolderPath(ProcessEnvironment());
    }
    if (!options.folder) {
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the trailing XXXXXX in
        // place and creates the folder, and a Corvale folder is made inside it.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvale-headless-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot create a temporary folder";
            return std::string();
        }
        EnsureDirectory(pattern + "/Corvale");
        return pattern + "/Corvale";
    }
    // Errors from absolute and create_directories land in `code`; whether DIR is a directory
    // afterwards decides the result.
    std::error_code code;
    const std::filesystem::path folder = std::filesystem::absolute(*options.folder, code);
    std::filesystem::create_directories(folder / "Corvale", code);
    if (!std::filesystem::is_directory(folder)) {
        *error = "cannot use the folder " + *options.folder;
        return std::string();
    }
    return (folder / "Corvale").string();
}

// The served sky's optics: what its camera and telescope say, and the scale given with
// --sim scale=X. Other simulator settings are the server's to make.
SkyOptics ServedSkyOptics(const std::string& address, const std::vector<std::string>& simSettings,
                          std::ostream& err) {
    // The address has passed ServedSkyAddress, so the last colon splits the host from a port
    // between 1 and 65535. For example, "localhost:11111" gives host "localhost" and port 11111.
    const std::size_t colon = address.rfind(':');
    SkyOptics optics =
        ReadServedOptics(address.substr(0, colon), std::stoi(address.substr(colon + 1)));
    // Each --sim setting is checked on its own. The key is trimmed and lowercased, so "Scale =1.2"
    // counts as scale, and any other key, or a setting without '=', is reported and skipped.
    for (const std::string& setting : simSettings) {
        const std::size_t equals = setting.find('=');
        const std::string key =
            sim::LowerOptionText(sim::TrimOptionText(std::string_view(setting).substr(0, equals)));
        sim::SimCameraOptions camera;
        std::string reason;
        if (key != "scale" || equals == std::string::npos) {
            err << "corvale: --sim " << setting << ": ignored; the served sky has its own\n";
            continue;
        }
        // A fresh SimCameraOptions parses each value. A rejected value, or one that leaves
        // arcsecPerPixel NaN, is reported with the parser's reason if there is one. A later valid
        // scale overwrites an earlier one, so the last one wins.
        if (!sim::SetSimCameraOption(camera, key, std::string_view(setting).substr(equals + 1),
                                     &reason) ||
            std::isnan(camera.arcsecPerPixel)) {
            err << "corvale: --sim " << setting << ": ignored"
                << (reason.empty() ? std::string() : " (" + reason + ")") << "\n";
            continue;
        }
        optics.arcsecPerPixel = camera.arcsecPerPixel;
        optics.scaleSource =
            FormatC("the served sky's scale %.3f\"/px (--sim)", camera.arcsecPerPixel);
    }
    return optics;
}

}  // namespace

// The setup is only read and printed: the debug log has no path, the prompt has no log sink, and
// the working directory is virtual at "/". A nonzero result from PrintSetup becomes
// kHeadlessRunFailed.
int RunPrintSetup(const HeadlessOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.setupFile) {
        err << "corvale: --print-setup needs --setup FILE\n";
        return kHeadlessUsage;
    }
    SystemClock clock;
    DebugLog log(std::string(), clock);  // reading a setup leaves no trace
    HeadlessPrompt prompt(nullptr, err);
    VirtualWorkingDirectory directory("/");
    SetupModel model(log, prompt, directory, std::string());
    return PrintSetup(model, *options.setupFile, out, err) == 0 ? kHeadlessOk : kHeadlessRunFailed;
}

// "HOST:PORT" of a served sky; nullopt when it is not one.
std::optional<std::string> ServedSkyAddress(const std::string& text) {
    // The last colon is used and the host must not be empty. For example, "sky:0" fails the range
    // check, "sky:80x" fails because from_chars stops at the x, and "sky:11111" is returned
    // unchanged.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    int port = 0;
    const char* digits = text.c_str() + colon + 1;
    const auto [end, bad] = std::from_chars(digits, text.c_str() + text.size(), port);
    if (bad != std::errc() || end != text.c_str() + text.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return text;
}

// Bad arguments, a missing setup or unusable served-sky devices return kHeadlessUsage before the
// run starts. An unusable folder, or a failure in any phase, returns kHeadlessRunFailed.
int RunLiveSession(const HeadlessOptions& options, std::ostream& out, std::ostream& err) {
    std::error_code code;
    std::optional<std::filesystem::path> setup;
    if (options.setupFile) {
        // The setup path is made absolute here, and the file must be a regular file, before
        // anything else is set up.
        setup = std::filesystem::absolute(*options.setupFile, code);
        if (!std::filesystem::is_regular_file(*setup)) {
            err << "corvale: no setup file " << *options.setupFile << "\n";
            return kHeadlessUsage;
        }
    }
    // A served sky is an Alpaca camera and an Alpaca telescope like any user's, for a run of
    // the length asked (it settles, calibrates and guides, then stops).
    std::vector<std::string> settings;
    // For a served sky, its camera and telescope names come first, and the user's own settings are
    // appended after them.
    std::optional<std::string> sky;
    if (options.alpacaSky) {
        sky = ServedSkyAddress(*options.alpacaSky);
        if (!sky) {
            err << "corvale: --alpaca-sky " << *options.alpacaSky << ": expected HOST:PORT\n";
            return kHeadlessUsage;
        }
        settings.push_back("CameraName=alpaca://" + *sky + "/camera/0");
        settings.push_back("ASCOMScopeName=alpaca://" + *sky + "/telescope/0");
    }
    settings.insert(settings.end(), options.setupSettings.begin(), options.setupSettings.end());
    std::string error;
    const std::string userFolder = RunFolder(options, &error);
    if (userFolder.empty()) {
        err << "corvale: " << error << "\n";
        return kHeadlessRunFailed;
    }

    SystemClock clock;
    LoopScheduler scheduler;
    LateLog promptLog;
    HeadlessPrompt prompt(&promptLog, err);
    SummaryView view;
    LiveSessionConfig config;
    config.userFolder = userFolder;
    // The documents folder is the parent of the program folder, for example the temporary folder
    // that holds Corvale.
    config.documentsFolder = std::filesystem::path(userFolder).parent_path().string();
    if (setup) {
        config.setupFile = setup->string();
    } else {
        // Without a setup file, the session gets a new setup under this name.
        config.freshSetupName = "HeadlessSetup.qv";
    }
    config.setupSettings = settings;
    config.guiding.CorvaGuiding = options.periodicCorrection;
    config.guiding.Law = options.guideLaw;
    // Returning after calibration needs both the option and the per-user profile setting.
    config.guiding.ReturnAfterCalibration =
        options.returnToStart &&
        ReadReturnToStart(IniProfileStore(IniProfileStore::DefaultPath(ProcessEnvironment())));
    std::string opticsNote;
    // Only a served sky with no setup file has its optics fitted. PixSize and FNum are kept as
    // they are when the user's settings set them. opticsNote is captured by reference and filled
    // when the session runs adjustSetup during Create.
    if (sky && !setup) {
        const SkyOptics optics = ServedSkyOptics(*sky, options.simSettings, err);
        const bool keepPixSize = SettingsSetKey(options.setupSettings, "PixSize");
        const bool keepFNum = SettingsSetKey(options.setupSettings, "FNum");
        config.adjustSetup = [optics, keepPixSize, keepFNum, &opticsNote](SetupModel& model) {
            opticsNote = FitSetupOptics(model.Data(), optics, keepPixSize, keepFNum);
        };
    }
    config.stackMode = options.stackMode;
    if (options.sharedBlock) {
        config.sharedBlockName = *options.sharedBlock;
    }
    LiveSessionHost host{clock, scheduler, prompt};
    host.view = &view;
    host.messages = &err;

    // Signals are caught from before the session is created, and the destructor restores the
    // earlier handlers on every return below.
    StopSignals signals;
    std::unique_ptr<LiveSession> session = LiveSession::Create(config, host, &error);
    if (!session) {
        err << "corvale: " << error << "\n";
        return kHeadlessUsage;
    }
    promptLog.SetTarget(&session->Log());
    if (!opticsNote.empty()) {
        err << "corvale: " << opticsNote << "\n";
        session->Log().Write(opticsNote);
    }
    // For a served sky, a lost camera or a mount that did not connect ends the run as a usage
    // error; with a user's setup, the run goes on.
    if (sky && session->DeviceStatus().cameraLost) {
        err << "corvale: the camera at " << *sky << " cannot be used\n";
        return kHeadlessUsage;
    }
    if (sky && !session->DeviceStatus().mountConnected) {
        err << "corvale: the mount at " << *sky << " did not connect\n";
        return kHeadlessUsage;
    }
    // Imaging suites and log viewers: the viewers' guide log always, the server when asked
    // for by the option or the per-user setting. A served run goes on until it is stopped.
    SessionGuider guider(*session, {}, &session->Log());
    // The prompt's messages are forwarded to the guider. ObserverReset is declared after the
    // guider, so it clears the observer on every return before the guider is destroyed.
    prompt.SetObserver([&guider](PromptKind kind, std::string_view text, bool question) {
        guider.OnPrompt(kind, text, question);
    });
    struct ObserverReset {
        HeadlessPrompt& prompt;
        ~ObserverReset() { prompt.SetObserver(nullptr); }
    } observerReset{prompt};
    // When a guider server is wanted and cannot be started, the run ends as failed.
    if (const std::optional<GuiderServerSettings> serve = GuiderServerWanted(options, true)) {
        if (!ServeGuiderProtocol(guider, *serve, err)) {
            return kHeadlessRunFailed;
        }
    }
    const std::string socket = session->RemoteSocketPath();
    err << "corvale: live session on " << session->DeviceStatus().cameraName << " and "
        << session->Setup().Data().ASCOMScopeName
        << (socket.empty() ? std::string() : "; remote commands at " + socket)
        << "; stop with Ctrl-C\n";
    // Every wait below ends on a caught signal or on the session's close request.
    const auto stopping = [&] { return signals.Raised() || session->CloseRequested(); };

    std::string failure;
    // A failure to open the logs is only reported; the run carries on.
    if (options.log && !session->SetLogging(true)) {
        err << "corvale: the guide logs could not be opened in "
            << session->Setup().Data().OutputDir << "\n";
    }
    double calibrationSeconds = 0;
    // calibrationSeconds includes the extra second after a cancel. A stop during calibration is
    // not counted as a failure.
    if (options.calibrate) {
        const std::int64_t start = clock.ProcessClockMs();
        session->Calibrate();
        scheduler.RunUntil([&] { return stopping() || !session->Calibrating(); },
                           kCalibrationLimitMs);
        if (session->Calibrating()) {
            session->CancelCalibration();
            scheduler.RunUntil([] { return false; }, kLastPulsesMs);
        }
        calibrationSeconds = static_cast<double>(clock.ProcessClockMs() - start) / 1000.0;
        if (!stopping() && !session->CalibrationCompleted()) {
            failure = "the calibration did not complete";
        }
    }
    // The assistant may set `failure`, which then skips guiding.
    if (failure.empty() && !stopping() && options.assistSeconds > 0) {
        RunHeadlessAssistant(*session, scheduler, stopping, options, out, &failure);
    }
    double guidedSeconds = 0;
    PulseTotals guidePulses;
    // The guide pulses are the difference of the mover's totals before and after guiding, so
    // calibration pulses are left out. For example, 40 E/W pulses before and 95 after gives 55.
    // guideSeconds is turned into whole milliseconds for the wait.
    if (failure.empty() && !stopping() && options.guideSeconds > 0) {
        const ScopeMover::SentPulseTotals before = session->Mover().SentPulses();
        if (session->SetGuiding(true)) {
            const std::int64_t start = clock.ProcessClockMs();
            scheduler.RunUntil(stopping, static_cast<std::uint32_t>(options.guideSeconds * 1000.0));
            guidedSeconds = static_cast<double>(clock.ProcessClockMs() - start) / 1000.0;
            session->SetGuiding(false);
            const ScopeMover::SentPulseTotals& after = session->Mover().SentPulses();
            guidePulses.ewCount = after.eastWestCount - before.eastWestCount;
            guidePulses.nsCount = after.northSouthCount - before.northSouthCount;
            guidePulses.ewMs = after.eastWestMs - before.eastWestMs;
            guidePulses.nsMs = after.northSouthMs - before.northSouthMs;
        } else {
            failure = "guiding did not start";
        }
    } else if (sky && !guider.Serving()) {
        scheduler.RunUntil(stopping, kSettleMs);
    } else if (failure.empty()) {
        // No guiding time: the session runs (and answers remote commands) until told to stop.
        while (!stopping()) {
            scheduler.RunUntil(stopping, kLoopSliceMs);
        }
    }
    // With a guide server running, the session stays up after guiding until a stop is asked, so
    // that clients keep a guider.
    if (failure.empty() && guider.Serving()) {
        while (!stopping()) {
            scheduler.RunUntil(stopping, kLoopSliceMs);
        }
    }
    scheduler.RunUntil([] { return false; }, kLastPulsesMs);  // the last pulses end
    // Serving stops before the session closes.
    guider.StopServing();
    // The log names, the guide log path and the device status are read before Close.
    const std::vector<std::string> logs = session->LogFiles();
    const std::string guideLog = guider.LogPath();
    const LiveDeviceStatus status = session->DeviceStatus();
    session->Close();
    // Lost rows are counted after Close. They make the run fail only when nothing failed earlier,
    // so the first failure is the one reported.
    const int rowsLost = session->Telemetry().Logger().LostRows();
    if (rowsLost > 0 && failure.empty()) {
        failure = "guide log rows were lost";
    }

    LiveRunSummary summary;
    summary.setupFile = session->SetupFile();
    summary.cameraWidth = session->Setup().Data().CameraWidth;
    summary.cameraHeight = session->Setup().Data().CameraHeight;
    summary.cameraName = status.cameraName;
    summary.framesDelivered = status.framesDelivered;
    summary.ticksWithoutFrame = status.ticksWithoutFrame;
    summary.cameraReconnects = static_cast<int>(status.cameraReconnects);
    summary.mountName = session->Setup().Data().ASCOMScopeName;
    summary.mountReconnects = static_cast<int>(status.mountReconnects);
    summary.opticsNote = opticsNote;
    summary.calibrationRan = options.calibrate;
    // Reported as false when calibration was not run.
    summary.calibrationCompleted = options.calibrate && session->CalibrationCompleted();
    summary.calibrationSeconds = calibrationSeconds;
    summary.guidedSeconds = guidedSeconds;
    // The measured error is taken about zero, because the guide error is measured against the
    // target.
    summary.measured = view.Measured().AboutZero();
    summary.pulses = guidePulses;
    summary.servedSky = sky.has_value();
    summary.logFiles = logs;
    summary.viewerGuideLog = guideLog;
    summary.logRowsLost = rowsLost;
    summary.failure = failure;
    // The number of the last caught signal, or 0 when there was none.
    summary.stopSignal = signals.Raised() ? static_cast<int>(stopSignal) : 0;
    out << FormatLiveSummaryText(summary);
    out.flush();
    return failure.empty() ? kHeadlessOk : kHeadlessRunFailed;
}

}  // namespace corvale
