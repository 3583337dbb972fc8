// The closed loop of guiding on the sky simulator: calibrate, then guide one period of the
// periodic error, for a table of mounts, seeing and guide periods. Each row reports the RMS of
// the mount's own tracking error (unguided), of the true pointing error while guiding, of the
// seeing, the guided error in units of the seeing, and the simulated seconds per wall-clock
// second. All RMS values are of the two-axis error, arc-seconds on the sky. The skies that try
// to fool the guider (a star at the noise, clouds) also report whether the calibration was
// kept, how many ticks had no believable star and whether guiding stopped by itself.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corvale/headless/simulated_session.h"
#include "starsift/engine/mode_flags.h"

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
};

constexpr double kGuideSeconds = 480;             // one period of the periodic error
constexpr double kPixelSizeFor1Arcsec = 6.78745;  // micrometres at the default 1400 mm

corvale::SimulatedSessionConfig Config(const Scenario& s) {
    corvale::SimulatedSessionConfig config;
    config.mount.periodicAmplitudeArcsec = 10;
    config.mount.periodicPeriodSeconds = 480;
    config.mount.driftRaArcsecPerMinute = s.driftRa;
    config.mount.driftDecArcsecPerMinute = s.driftDec;
    config.mount.decBacklashArcsec = s.backlash;
    config.camera.arcsecPerPixel = 1.0;
    config.camera.seeingArcsec = s.seeing;
    config.camera.starFlux = s.flux;
    config.camera.hotPixels = s.hotPixels;
    config.camera.clouds = s.clouds;
    config.setupSettings = {"PixSize=" + std::to_string(kPixelSizeFor1Arcsec),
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

void BM_ClosedLoop(benchmark::State& state, Scenario scenario) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        auto session = corvale::SimulatedSession::Create(Config(scenario), &error);
        if (!session) {
            state.SkipWithError(error.c_str());
            return;
        }
        const bool calibrated = session->Calibrate();
        state.counters["calibrated"] = calibrated ? 1 : 0;
        if (calibrated && !session->StartGuiding()) {
            state.SkipWithError("guiding did not start");
            return;
        }
        session->Run(kGuideSeconds);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const corvale::GuidingSummary g = session->GuidingResult();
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
};

}  // namespace

int main(int argc, char** argv) {
    for (const Row& row : kRows) {
        benchmark::RegisterBenchmark(row.name, BM_ClosedLoop, row.scenario)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        // The faint skies once more with the star's position fitted.
        if (std::string(row.name).rfind("faint/", 0) == 0) {
            Scenario fit = row.scenario;
            fit.stackMode = starsift::kFitStackMode;
            benchmark::RegisterBenchmark((std::string(row.name) + "/fit").c_str(), BM_ClosedLoop,
                                         fit)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
        }
    }
    // One row per scenario with the figures as columns, unless asked otherwise.
    std::vector<char*> arguments(argv, argv + argc);
    std::string tabular = "--benchmark_counters_tabular=true";
    arguments.insert(arguments.begin() + 1, tabular.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
