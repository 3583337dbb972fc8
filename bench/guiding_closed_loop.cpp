// The closed loop of guiding on the sky simulator: calibrate, then guide one period of the
// periodic error, for a table of mounts, seeing and guide periods, once per guide mode:
// "standard" (the proportional law with the setup's defaults) and "seeing" (the seeing-aware
// law). Each row reports the RMS of the mount's own tracking error (unguided), of the true
// pointing error while guiding, of the seeing, the guided error in units of the seeing, and the
// simulated seconds per wall-clock second. All RMS values are of the two-axis error,
// arc-seconds on the sky. The skies that try to fool the guider (a star at the noise, clouds)
// also report whether the calibration was kept, how many ticks had no believable star and
// whether guiding stopped by itself.
//
// Judged as a user would judge a night's guiding, over the last kJudgedSeconds of the run from
// the simulator's truth: true_ra, true_dec and true_total are the RMS of the true pointing about
// its own mean (arc-seconds), offset the length of that mean from where the star was when the
// session began, and pulses the pulses sent in that time.
//
// A third mode, "assist", is the proportional law with the guiding assistant's recommendation:
// after the calibration the assistant watches the star for kAssistSeconds and its settings are
// applied before guiding starts (so its judged time falls that much later in the periodic
// error's cycle, and the star has drifted meanwhile).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corvale/guiding/guide_law.h"
#include "corvale/headless/headless_assistant.h"
#include "corvale/headless/rms_accumulator.h"
#include "corvale/headless/simulated_session.h"
#include "starsift/engine/mode_flags.h"
#include "tabular_run.h"

namespace {

struct Scenario {
    double seeing = 1.0;  // arc-seconds RMS per axis
    double guidePeriod = 1.0;
    double driftRa = 0;  // arc-seconds per minute
    double driftDec = 0;
    double backlash = 0;                                     // arc-seconds
    double flux = std::numeric_limits<double>::quiet_NaN();  // NaN: the camera's bright star
    int threshold = 0;                                       // 0: the setup's
    int hotPixels = 0;
    std::vector<corvale::sim::SimCloud> clouds;  // seconds after the start of the run
    int stackMode = 0;                           // the engine's stacking choice, 4: Fit
    double arcsecPerPixel = 1.0;
    std::uint32_t seed = 1;  // the camera's
};

enum class Mode { kStandard, kSeeing, kAssist };

struct ModeRow {
    const char* name;
    Mode mode;
};
const ModeRow kModes[] = {
    {"standard", Mode::kStandard}, {"seeing", Mode::kSeeing}, {"assist", Mode::kAssist}};

void ApplyMode(corvale::SimulatedSession& session, Mode mode) {
    session.Session().Options().Law =
        mode == Mode::kSeeing ? corvale::GuideLaw::kSeeingAware : corvale::GuideLaw::kStandard;
}

constexpr double kGuideSeconds = 480;  // one period of the periodic error
constexpr double kAssistSeconds = 120;
constexpr double kJudgedSeconds = 300;  // the end of it
constexpr double kTruthStepSeconds = 0.5;
constexpr double kPixelSizeFor1Arcsec = 6.78745;  // micrometres at the default 1400 mm

corvale::SimulatedSessionConfig Config(const Scenario& s) {
    corvale::SimulatedSessionConfig config;
    config.mount.periodicAmplitudeArcsec = 10;
    config.mount.periodicPeriodSeconds = 480;
    config.mount.driftRaArcsecPerMinute = s.driftRa;
    config.mount.driftDecArcsecPerMinute = s.driftDec;
    config.mount.decBacklashArcsec = s.backlash;
    config.camera.arcsecPerPixel = s.arcsecPerPixel;
    config.camera.seed = s.seed;
    config.camera.seeingArcsec = s.seeing;
    config.camera.starFlux = s.flux;
    config.camera.hotPixels = s.hotPixels;
    config.camera.clouds = s.clouds;
    config.setupSettings = {"PixSize=" + std::to_string(kPixelSizeFor1Arcsec * s.arcsecPerPixel),
                            "GuidePeriod=" + std::to_string(s.guidePeriod)};
    if (s.threshold > 0) {
        config.setupSettings.push_back("BkgThreshold=" + std::to_string(s.threshold));
    }
    if (s.stackMode != 0) {
        config.stackMode = s.stackMode;
    }
    config.writeDebugLog = false;
    config.processWorkingDirectory = false;
    config.startUnixMs = 1710892800000;
    return config;
}

// The mount's true pointing (East, North, arc-seconds on the sky) now.
struct Pointing {
    double east = 0;
    double north = 0;
};
Pointing TruePointing(corvale::SimulatedSession& session) {
    const corvale::sim::SimFrameTruth truth =
        session.Camera().TruthAt(session.Clock().ProcessClockMs());
    return Pointing{truth.eastArcsec, truth.northArcsec};
}

int PulsesSent(const corvale::GuidingSummary& g) {
    return g.pulses.ewCount + g.pulses.nsCount;
}

void BM_ClosedLoop(benchmark::State& state, Scenario scenario, Mode mode) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        auto session = corvale::SimulatedSession::Create(Config(scenario), &error);
        if (!session) {
            state.SkipWithError(error.c_str());
            return;
        }
        ApplyMode(*session, mode);
        const Pointing origin = TruePointing(*session);
        const bool calibrated = session->Calibrate();
        state.counters["calibrated"] = calibrated ? 1 : 0;
        if (mode == Mode::kAssist && calibrated) {
            state.counters["assisted"] = corvale::AssistAndApply(*session, kAssistSeconds) ? 1 : 0;
        }
        if (calibrated && !session->StartGuiding()) {
            state.SkipWithError("guiding did not start");
            return;
        }
        session->Run(kGuideSeconds - kJudgedSeconds);
        const int pulsesBefore = PulsesSent(session->GuidingResult());
        corvale::RmsAccumulator judged;
        for (double t = 0; t < kJudgedSeconds; t += kTruthStepSeconds) {
            session->Run(kTruthStepSeconds);
            const Pointing now = TruePointing(*session);
            judged.Add(now.east - origin.east, now.north - origin.north);
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const corvale::GuidingSummary g = session->GuidingResult();
        const corvale::AxisRms aboutMean = judged.AboutMean();
        const corvale::AxisRms aboutStart = judged.AboutZero();
        const double seeing = scenario.seeing * std::sqrt(2.0);
        state.counters["unguided"] = g.unguided.total;
        state.counters["guided_true"] = g.truePointing.total;
        state.counters["guided_ew"] = g.truePointing.ew;
        state.counters["guided_ns"] = g.truePointing.ns;
        state.counters["measured"] = g.measured.total;
        state.counters["seeing"] = seeing;
        state.counters["guided/seeing"] = g.truePointing.total / seeing;
        state.counters["sim_s_per_s"] = session->Seconds() / wall;
        state.counters["lost_ticks"] = g.ticksWithoutStar;
        state.counters["stopped"] = g.stoppedBecause.empty() ? 0 : 1;
        state.counters["true_ra"] = aboutMean.ew;
        state.counters["true_dec"] = aboutMean.ns;
        state.counters["true_total"] = aboutMean.total;
        // The mean from the RMS about the start and about the mean: |mean|^2 = a^2 - b^2.
        state.counters["offset"] = std::sqrt(
            std::max(0.0, aboutStart.total * aboutStart.total - aboutMean.total * aboutMean.total));
        state.counters["pulses"] = PulsesSent(g) - pulsesBefore;
    }
}

// Periodic error 10" over 480 s at 1"/px; easy ones first, then drift and backlash.
struct Row {
    const char* name;
    Scenario scenario;
};
Scenario Mount(double seeing, double guidePeriod, double driftRa = 0, double driftDec = 0,
               double backlash = 0) {
    Scenario s;
    s.seeing = seeing;
    s.guidePeriod = guidePeriod;
    s.driftRa = driftRa;
    s.driftDec = driftDec;
    s.backlash = backlash;
    return s;
}

Scenario Faint(double flux, int threshold, int hotPixels = 0, double seeing = 1.0) {
    Scenario s;
    s.seeing = seeing;
    s.flux = flux;
    s.threshold = threshold;
    s.hotPixels = hotPixels;
    return s;
}

Scenario Cloudy(double start, double seconds) {
    Scenario s;
    s.clouds = {corvale::sim::SimCloud{start, seconds, 0}};
    return s;
}

Scenario Seeing(double seeing) {
    Scenario s = Mount(seeing, 1.0);
    s.arcsecPerPixel = 1.5;
    s.seed = 11;
    return s;
}

const Row kRows[] = {
    {"pe/seeing_0.5/period_1", Mount(0.5, 1.0)},
    {"pe/seeing_1.5/period_1", Mount(1.5, 1.0)},
    {"pe/seeing_0.5/period_2", Mount(0.5, 2.0)},
    {"pe/seeing_1.5/period_2", Mount(1.5, 2.0)},
    {"pe+drift/seeing_1.0/period_1", Mount(1.0, 1.0, 3.0, 2.0)},
    {"pe+drift/seeing_1.0/period_2", Mount(1.0, 2.0, 3.0, 2.0)},
    {"pe+backlash/seeing_1.0/period_1", Mount(1.0, 1.0, 0, 1.0, 10.0)},
    {"pe+backlash/seeing_1.0/period_2", Mount(1.0, 2.0, 0, 1.0, 10.0)},
    // Skies that try to fool the guider: a star at the noise found with a low threshold, the
    // same with hot pixels, and clouds after the calibration (about 70 s) of 30 s and 10 min.
    {"faint/flux_300/threshold_5", Faint(300, 5)},
    {"faint/flux_300/threshold_3", Faint(300, 3)},
    {"faint/flux_400/hot_40", Faint(400, 5, 40)},
    // Stars of a peak near 25 and 15 at the program's threshold, in good and average seeing.
    {"faint/flux_250/seeing_0.3", Faint(250, 0, 0, 0.3)},
    {"faint/flux_250/seeing_1.0", Faint(250, 0, 0, 1.0)},
    {"faint/flux_150/seeing_0.3", Faint(150, 0, 0, 0.3)},
    {"clouds/30s", Cloudy(150, 30)},
    {"clouds/10min", Cloudy(150, 600)},
    // Seeing-dominated skies at 1.5"/px: the periodic error alone under average to poor seeing.
    {"seeing_0.5/scale_1.5", Seeing(0.5)},
    {"seeing_1/scale_1.5", Seeing(1.0)},
    {"seeing_2/scale_1.5", Seeing(2.0)},
    {"seeing_3/scale_1.5", Seeing(3.0)},
};

void Register(const std::string& name, const Scenario& scenario) {
    for (const ModeRow& mode : kModes) {
        benchmark::RegisterBenchmark((name + "/" + mode.name).c_str(), BM_ClosedLoop, scenario,
                                     mode.mode)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Row& row : kRows) {
        Register(row.name, row.scenario);
        // The faint skies once more with the star's position fitted.
        if (std::string(row.name).rfind("faint/", 0) == 0) {
            Scenario fit = row.scenario;
            fit.stackMode = starsift::kFitStackMode;
            Register(std::string(row.name) + "/fit", fit);
        }
    }
    return corvale::bench::RunTabular(argc, argv);
}
