/*
 * Runs a headless session in simulated time, or hands the options to the print-setup or live
 * runner. RunHeadless parses the options and builds a SimulatedSessionConfig from the scenario,
 * the --sim and --set values and the sky's optics. It fixes the output paths, then creates the
 * session and a HeadlessGuider. It then calibrates, flips, runs the assistant and guides; when
 * serving, it keeps running until a signal. Each stage runs only while no earlier stage has
 * recorded a failure, and the summary is printed, may be written as JSON, and decides the exit
 * code.
 */
#include "corvale/headless/headless_runner.h"

#include <signal.h>
#include <stdlib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "corvale/guider/guider_server_settings.h"
#include "corvale/headless/headless_assistant.h"
#include "corvale/headless/headless_guider.h"
#include "corvale/headless/headless_options.h"
#include "corvale/headless/live_runner.h"
#include "corvale/headless/run_summary.h"
#include "corvale/headless/scenario.h"
#include "corvale/headless/simulated_session.h"
#include "corvale/headless/sky_optics.h"
#include "corvale/mount/driver_factory.h"
#include "platform/c_format.h"
#include "platform/ini_profile_store.h"
#include "simulator/sim_camera_options.h"
#include "simulator/sim_mount_options.h"
#include "simulator/sim_option_text.h"

namespace corvale {

namespace {

// The simulator settings of the scenario and the command line, in that order. Guide rates
// given for the simulated mount become the setup's rates too (the user says what the mount
// runs at); `rateSettings` receives those setup values.
bool ApplySimSettings(const Scenario& scenario, const std::vector<std::string>& given,
                      SimulatedSessionConfig& config, std::vector<std::string>& rateSettings,
                      std::string* error) {
    // Scenario settings come first, so a command-line value for the same key is applied last and
    // wins.
    std::vector<std::string> all = scenario.simSettings;
    all.insert(all.end(), given.begin(), given.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& setting = all[i];
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos) {
            *error = "--sim " + setting + ": expected key=value";
            return false;
        }
        // Keys are trimmed and lowercased. A key the camera does not claim goes to the mount
        // setter, and its reason becomes the error.
        const std::string key =
            sim::LowerOptionText(sim::TrimOptionText(std::string_view(setting).substr(0, equals)));
        const std::string_view value = std::string_view(setting).substr(equals + 1);
        std::string reason;
        const bool ok = sim::IsSimCameraOptionKey(key)
                            ? sim::SetSimCameraOption(config.camera, key, value, &reason)
                            : sim::SetSimMountOption(config.mount, key, value, &reason);
        if (!ok) {
            *error = "--sim " + setting + ": " + reason;
            return false;
        }
        // Indexes past the scenario's count belong to the command line: with three scenario
        // settings, index 3 is the first --sim value. Only those values produce setup rates.
        const bool fromCommandLine = i >= scenario.simSettings.size();
        if (fromCommandLine && key == "guide_rate_ra") {
            rateSettings.push_back("RARate=" + std::string(sim::TrimOptionText(value)));
        } else if (fromCommandLine && key == "guide_rate_dec") {
            rateSettings.push_back("DecRate=" + std::string(sim::TrimOptionText(value)));
        }
    }
    return true;
}

std::optional<std::string> MakeRunFolder(const std::optional<std::string>& given,
                                         std::string* error) {
    std::error_code code;
    // Errors from absolute and create_directories are ignored and is_directory decides, so an
    // existing folder is accepted and a path naming a file fails.
    if (given) {
        const std::filesystem::path folder = std::filesystem::absolute(*given, code);
        std::filesystem::create_directories(folder, code);
        if (!std::filesystem::is_directory(folder)) {
            *error = "cannot use the folder " + *given;
            return std::nullopt;
        }
        return folder.string();
    }
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX of pattern in place, so pattern becomes the path of the
    // new folder.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvale-headless-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot create a temporary folder";
        return std::nullopt;
    }
    return pattern;
}

void GuideFor(SimulatedSession& session, double seconds, double ditherSeconds) {
    if (ditherSeconds <= 0) {
        session.Run(seconds);
        return;
    }
    // Dithers fall between slices and never at the end. 100 s with 30 s dithers runs 30, 30, 30
    // and 10 with three dithers; 60 s runs 30 and 30 with one dither.
    double left = seconds;
    while (left > ditherSeconds) {
        session.Run(ditherSeconds);
        left -= ditherSeconds;
        session.Dither();
    }
    session.Run(left);
}

// Set by SIGINT or SIGTERM: a serving run ends.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// Serves clients until SIGINT or SIGTERM.
void ServeUntilStopped(SimulatedSession& session) {
    // The flag is reset so that a stop from an earlier call does not end this one. The handler
    // only sets the flag, and the loop checks it between 0.2 s runs.
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    while (stopRequested == 0) {
        session.Run(0.2);
    }
    // The earlier handlers come back, so signals after serving act as they did before.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // The stream state after close reports both write and close failures.
    return static_cast<bool>(file);
}

}  // namespace

int RunHeadless(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto wallStart = std::chrono::steady_clock::now();
    HeadlessOptions options;
    std::string error;
    // Bad arguments, sim settings, a missing setup file and a failed session creation return the
    // usage code. The folder, the server, the run itself and the JSON file return the run-failed
    // code.
    if (!ParseHeadlessArguments(arguments, options, &error)) {
        err << "corvale: " << error << "\n";
        return kHeadlessUsage;
    }
    if (options.help) {
        out << HeadlessUsage();
        return kHeadlessOk;
    }
    if (options.printSetup) {
        return RunPrintSetup(options, out, err);
    }
    // An Alpaca sky always runs live, even with --simulate; --setup runs live only without
    // --simulate.
    if (options.alpacaSky || (!options.simulate && options.setupFile)) {
        return RunLiveSession(options, out, err);
    }
    if (!options.simulate) {
        err << "corvale: say what to run: --setup FILE (a live session on the setup's devices), "
               "--simulate or --alpaca-sky HOST:PORT (see --help)\n";
        return kHeadlessUsage;
    }
    // A --scenario name was already checked in parsing; without one, the default scenario's name
    // is looked up.
    const Scenario& scenario =
        *FindScenario(options.scenario.empty() ? std::string(kDefaultScenario) : options.scenario);

    SimulatedSessionConfig config;
    std::vector<std::string> rateSettings;
    if (!ApplySimSettings(scenario, options.simSettings, config, rateSettings, &error)) {
        err << "corvale: " << error << "\n";
        return kHeadlessUsage;
    }
    // Rate values from --sim go before the --set values in the setup list.
    config.setupSettings = rateSettings;
    config.setupSettings.insert(config.setupSettings.end(), options.setupSettings.begin(),
                                options.setupSettings.end());
    config.rot180OnFlip = scenario.rot180OnFlip;
    config.nsRevOnFlip = scenario.nsRevOnFlip;
    // The dither seed follows the camera's seed.
    config.ditherSeed = config.camera.seed;
    config.periodicCorrection = options.periodicCorrection;
    config.guideLaw = options.guideLaw;
    config.returnAfterCalibration = options.returnToStart;
    if (!options.setupFile && !std::isnan(config.camera.arcsecPerPixel)) {
        // The fresh setup is told the sky's scale, or its default optics would size the
        // calibration legs for another sky.
        SkyOptics sky;
        sky.arcsecPerPixel = config.camera.arcsecPerPixel;
        sky.scaleSource = FormatC("the simulator's scale %.3f\"/px", config.camera.arcsecPerPixel);
        // A PixSize or FNum given with --set is passed on as one to keep.
        const bool keepPixSize = SettingsSetKey(options.setupSettings, "PixSize");
        const bool keepFNum = SettingsSetKey(options.setupSettings, "FNum");
        // The setup may be adjusted more than once; the note is said once.
        auto said = std::make_shared<bool>(false);
        // err is captured by reference, so the stream must outlive any call of fitOptics.
        config.fitOptics = [sky, keepPixSize, keepFNum, said, &err](SetupData& data) {
            const std::string note = FitSetupOptics(data, sky, keepPixSize, keepFNum);
            if (!note.empty() && !*said) {
                *said = true;
                err << "corvale: " << note << "\n";
            }
        };
    }
    config.stackMode = options.stackMode;
    config.messages = &err;

    // The session moves the current directory to OutputDir: paths are fixed before that.
    std::error_code code;
    if (options.setupFile) {
        // The error code is ignored; is_regular_file decides.
        const std::filesystem::path setup = std::filesystem::absolute(*options.setupFile, code);
        if (!std::filesystem::is_regular_file(setup)) {
            err << "corvale: no setup file " << *options.setupFile << "\n";
            return kHeadlessUsage;
        }
        config.setupFile = setup.string();
    }
    std::optional<std::string> summaryJson;
    if (options.summaryJson) {
        summaryJson = std::filesystem::absolute(*options.summaryJson, code).string();
    }
    const std::optional<std::string> folder = MakeRunFolder(options.folder, &error);
    if (!folder) {
        err << "corvale: " << error << "\n";
        return kHeadlessRunFailed;
    }
    config.documentsFolder = *folder;
    config.userFolder = (std::filesystem::path(*folder) / "Corvale").string();

    std::unique_ptr<SimulatedSession> session = SimulatedSession::Create(config, &error);
    if (!session) {
        err << "corvale: " << error << "\n";
        return kHeadlessUsage;
    }

    HeadlessGuider guider(*session);
    // A per-user setting that turned every scripted run into an endless real-time one would
    // hang scripts: only the command line switches a simulated run's server on.
    const std::optional<GuiderServerSettings> serve = GuiderServerWanted(options, false);
    if (serve) {
        // The server opens through HeadlessGuider, which also starts pacing virtual time against
        // the wall clock.
        if (!guider.Serve(serve->bind, serve->port, &error)) {
            err << "corvale: the guider server cannot listen on " << serve->bind << ":"
                << serve->port << ": " << error << "\n";
            return kHeadlessRunFailed;
        }
        err << "corvale: guider server on " << serve->bind << ":" << guider.Port()
            << "; the run goes on in real time until interrupted (Ctrl-C)\n";
        if (serve->bind != kGuiderServerBind) {
            err << "corvale: warning: the guider protocol has no authentication; anyone who "
                   "reaches this address can move the mount\n";
        }
    }

    RunSummary summary;
    summary.scenario = scenario.name;
    // A failure to open the logs only warns, and the run goes on.
    if (options.log && !session->StartLogging()) {
        err << "corvale: the guide logs could not be opened in "
            << session->Setup().Data().OutputDir << "\n";
    }
    // A failed calibration records its refusal and skips every later stage except serving.
    if (options.calibrate && !session->Calibrate()) {
        const std::string& refusal = session->CalibrationResult().refusal;
        summary.failure = "the calibration did not complete";
        if (!refusal.empty()) {
            summary.failure += " (" + refusal + ")";
        }
    }
    if (summary.failure.empty() && scenario.flipAfterCalibration) {
        session->FlipPierSide();
        summary.flipped = true;
    }
    if (summary.failure.empty() && options.assistSeconds > 0) {
        // The assistant writes any failure straight into the summary.
        RunHeadlessAssistant(*session, options, out, &summary.failure);
    }
    if (summary.failure.empty() && options.guideSeconds > 0) {
        if (!options.calibrate) {
            err << "corvale: guiding on the calibration stored in the setup (no --calibrate)\n";
        }
        if (session->StartGuiding()) {
            GuideFor(*session, options.guideSeconds, options.ditherSeconds);
            session->StopGuiding();
            // A non-empty reason from the guiding result marks the run failed even after the full
            // duration has run.
            const std::string stopped = session->GuidingResult().stoppedBecause;
            if (!stopped.empty()) {
                summary.failure = stopped;
            }
        } else {
            summary.failure = "guiding did not start";
        }
    }
    // Serving goes on even after a failure has been recorded.
    if (guider.Serving()) {
        ServeUntilStopped(*session);
    }
    session->Run(1.0);  // the last pulses end
    if (session->Logging()) {
        // The log paths are collected before StopLogging.
        for (const std::string& path : session->LogFiles()) {
            summary.logFiles.push_back(path);
        }
        session->StopLogging();
        if (!guider.LogPath().empty()) {
            err << "corvale: guide log for log viewers: " << guider.LogPath() << "\n";
        }
    }

    session->FillSummary(summary);
    summary.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The text summary is printed first, so a JSON write failure still leaves the summary on out.
    out << FormatSummaryText(summary);
    out.flush();
    if (summaryJson && !WriteFile(*summaryJson, FormatSummaryJson(summary))) {
        err << "corvale: cannot write " << *summaryJson << "\n";
        return kHeadlessRunFailed;
    }
    return summary.failure.empty() ? kHeadlessOk : kHeadlessRunFailed;
}

}  // namespace corvale
