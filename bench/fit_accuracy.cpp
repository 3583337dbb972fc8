// Single-frame position accuracy of the engine against the Cramer-Rao lower bound, on GRAY8
// 640x480 frames of one Gaussian star at random sub-pixel positions over a background of 20
// gray levels with Poisson noise, stack depth 1, threshold 20. Each row runs the same frames
// through the Centroid and the Fit stacking modes and reports, per mode: frames with a star
// found, RMS error per axis (all found frames), its ratio to the bound, the mean error per
// axis (bias), the found frames more than one pixel from the star and (Fit) the frames whose
// fit fell back to the centroid.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "starsift/engine/gaussian_star_frame.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/engine/star_engine.h"
#include "tabular_run.h"

namespace {

using starsift::GaussianStarScene;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kThreshold = 20;

struct Case {
    double sigma;
    double peak;
};

struct Tally {
    int found = 0;
    int wild = 0;
    double sumX = 0.0;
    double sumY = 0.0;
    double sumSquares = 0.0;

    void Add(double ex, double ey) {
        ++found;
        wild += std::hypot(ex, ey) > 1.0 ? 1 : 0;
        sumX += ex;
        sumY += ey;
        sumSquares += ex * ex + ey * ey;
    }
    double Rms() const { return found > 0 ? std::sqrt(sumSquares / (2.0 * found)) : 0.0; }
    double Bias() const {
        return found > 0 ? std::max(std::abs(sumX), std::abs(sumY)) / found : 0.0;
    }
};

std::unique_ptr<starsift::StarEngine> MakeEngine(uint32_t flags) {
    starsift::EngineEnvironment environment;
    environment.milliseconds = [] { return uint32_t{0}; };
    auto engine = std::make_unique<starsift::StarEngine>(std::move(environment));
    engine->SetInputFormat(starsift::PixelFormat::Gray8);
    engine->SetFrameSize(kWidth, kHeight);
    engine->parameters().nFrames = 1;
    engine->parameters().starThresh = kThreshold;
    engine->parameters().modeFlags = flags;
    return engine;
}

void BM_Accuracy(benchmark::State& state, Case c) {
    const int frames = static_cast<int>(state.range(0));
    Tally centroid;
    Tally fit;
    int fallbacks = 0;
    for (auto _ : state) {
        auto centroidEngine = MakeEngine(0);
        auto fitEngine = MakeEngine(starsift::WithStackingChoice(0, starsift::kFitStackMode));
        std::mt19937 random(12345);
        std::uniform_real_distribution<double> column(200.0, 440.0);
        std::uniform_real_distribution<double> row(140.0, 340.0);
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        std::vector<uint8_t> output(pixels.size() * 4);
        for (int i = 0; i < frames; ++i) {
            GaussianStarScene scene{column(random), row(random), c.sigma, c.peak, 20.0};
            starsift::RenderGaussianStar(scene, kWidth, kHeight, random, pixels);
            starsift::InputFrame input;
            input.data = pixels.data();
            input.size = pixels.size();
            input.width = kWidth;
            input.height = kHeight;
            input.format = starsift::PixelFormat::Gray8;
            starsift::OutputFrame out;
            out.data = output.data();
            out.size = output.size();
            for (auto* pair : {&centroid, &fit}) {
                auto& engine = pair == &centroid ? centroidEngine : fitEngine;
                engine->ProcessFrame(input, out);
                const auto& m = engine->measurement();
                if (m.x >= 0.0f) {
                    pair->Add(m.x - scene.x, m.y - scene.y);
                    if (pair == &fit &&
                        engine->lastFitOutcome() != starsift::FitOutcome::Converged) {
                        ++fallbacks;
                    }
                }
            }
        }
    }
    const double bound =
        starsift::PositionCramerRaoBound(GaussianStarScene{0, 0, c.sigma, c.peak, 20.0});
    state.counters["crlb"] = bound;
    state.counters["C_found"] = centroid.found;
    state.counters["C_rms"] = centroid.Rms();
    state.counters["C_ratio"] = centroid.Rms() / bound;
    state.counters["C_bias"] = centroid.Bias();
    state.counters["C_wild"] = centroid.wild;
    state.counters["F_found"] = fit.found;
    state.counters["F_rms"] = fit.Rms();
    state.counters["F_ratio"] = fit.Rms() / bound;
    state.counters["F_bias"] = fit.Bias();
    state.counters["F_wild"] = fit.wild;
    state.counters["F_fallback"] = fallbacks;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Case> cases = {{0.7, 200}, {0.8, 140}, {1.3, 140}, {1.3, 60},
                                     {1.3, 40},  {1.3, 25},  {1.3, 20},  {2.0, 60},
                                     {2.0, 30},  {2.5, 60},  {3.0, 100}, {3.0, 40}};
    for (const Case& c : cases) {
        char name[64];
        std::snprintf(name, sizeof name, "Accuracy/sigma:%.1f/peak:%.0f", c.sigma, c.peak);
        benchmark::RegisterBenchmark(name, BM_Accuracy, c)
            ->Arg(300)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    return corvale::bench::RunTabular(argc, argv);
}
