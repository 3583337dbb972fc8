// ProcessFrame on frames with one star at the stack depths the program uses, in the Centroid
// and the Fit stacking modes, against a plain copy of the same input and output bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "bench_frames.h"
#include "ratio_reporter.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/engine/star_engine.h"

namespace starsift::bench {
namespace {

// The warm-up loop indexes frames modulo this count, so every set must hold at least this many
// frames.
constexpr int kFramesPerSet = 4;
constexpr int kThreshold = 20;

// An engine with no hot pixel file and a still clock, set up for |frames|.
std::unique_ptr<StarEngine> MakeEngine(const BenchFrames& frames, int depth, uint32_t flags) {
    EngineEnvironment environment;
    // The clock always reads 0, so no time passes inside the engine across warm-up and timed
    // calls.
    environment.milliseconds = [] { return uint32_t{0}; };
    auto engine = std::make_unique<StarEngine>(std::move(environment));
    engine->SetInputFormat(frames.format);
    engine->SetFrameSize(frames.width, frames.height);
    engine->parameters().nFrames = depth;
    engine->parameters().starThresh = kThreshold;
    engine->parameters().modeFlags = flags;
    return engine;
}

InputFrame MakeInput(const BenchFrames& frames, const std::vector<uint8_t>& data) {
    InputFrame input;
    input.data = data.data();
    input.size = data.size();
    input.width = frames.width;
    input.height = frames.height;
    input.format = frames.format;
    return input;
}

void RunFrames(benchmark::State& state, const BenchFrames& frames, int depth, uint32_t flags) {
    auto engine = MakeEngine(frames, depth, flags);
    // One BGRx-sized buffer (4 bytes per pixel) is reused as the output of every call.
    std::vector<uint8_t> outputBuffer(frames.outputBytes);
    OutputFrame output;
    output.data = outputBuffer.data();
    output.size = outputBuffer.size();
    // Fill the ring first so that every timed frame stacks |depth| frames.
    for (int i = 0; i < depth; ++i) {
        const auto& data = frames.frames[static_cast<size_t>(i % kFramesPerSet)];
        // A failure here skips the row before timing starts, so failing calls are never timed.
        if (engine->ProcessFrame(MakeInput(frames, data), output) != S_OK) {
            state.SkipWithError("ProcessFrame failed");
            return;
        }
    }
    size_t next = 0;
    // Frames rotate through the set so that successive calls see the star at different sub-pixel
    // positions. Passing the result and the measurement to DoNotOptimize keeps the work from being
    // discarded.
    for (auto _ : state) {
        const InputFrame input = MakeInput(frames, frames.frames[next]);
        const HRESULT hr = engine->ProcessFrame(input, output);
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(engine->measurement());
        next = (next + 1) % frames.frames.size();
    }
    // A negative x after the last frame means no star was found, and the row is marked as an error
    // even though it was timed.
    if (engine->measurement().x < 0.0f) {
        state.SkipWithError("no star found");
    }
    state.SetItemsProcessed(state.iterations());
    // Each iteration counts one input frame plus one output frame, exactly as CopyFrames does, so
    // the throughput of the two rows compares directly.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(frames.inputBytes + frames.outputBytes));
    // x and fwhm describe only the last frame processed.
    state.counters["x"] = engine->measurement().x;
    state.counters["fwhm"] = engine->measurement().fwhm;
}

void CopyFrames(benchmark::State& state, const BenchFrames& frames) {
    std::vector<uint8_t> inputCopy(frames.inputBytes);
    // The value 7 just gives the source defined contents. ClobberMemory below forces both copies
    // to be written on every iteration.
    std::vector<uint8_t> outputSource(frames.outputBytes, 7);
    std::vector<uint8_t> outputCopy(frames.outputBytes);
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(inputCopy.data(), frames.frames[next].data(), frames.inputBytes);
        std::memcpy(outputCopy.data(), outputSource.data(), frames.outputBytes);
        benchmark::DoNotOptimize(inputCopy.data());
        benchmark::DoNotOptimize(outputCopy.data());
        benchmark::ClobberMemory();
        next = (next + 1) % frames.frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(frames.inputBytes + frames.outputBytes));
}

// The lambdas hold |frames| and |blank| by reference, so both must outlive RunSpecifiedBenchmarks,
// as they do in main.
void RegisterAll(const std::vector<BenchFrames>& sets, const BenchFrames& blank) {
    for (const BenchFrames& frames : sets) {
        for (const int depth : {15, 60}) {
            const std::string name =
                "ProcessFrame/" + frames.Label() + "/depth:" + std::to_string(depth);
            benchmark::RegisterBenchmark(name.c_str(), [&frames, depth](benchmark::State& state) {
                RunFrames(state, frames, depth, 0);
            })->Unit(benchmark::kMicrosecond);
        }
        // The fitted position with the box-filter search, against the rows above.
        benchmark::RegisterBenchmark(("ProcessFrame/" + frames.Label() + "/depth:15/fit").c_str(),
                                     [&frames](benchmark::State& state) {
                                         // This is the same depth-15 run as above, changing only
                                         // the stacking choice to Fit, so the time difference is
                                         // the mode's cost.
                                         RunFrames(state, frames, 15,
                                                   WithStackingChoice(0, kFitStackMode));
                                     })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(
            ("Copy/" + frames.Label()).c_str(),
            [&frames](benchmark::State& state) { CopyFrames(state, frames); })
            ->Unit(benchmark::kMicrosecond);
    }
    // The simulated star replaces the (blank) camera frame before detection.
    benchmark::RegisterBenchmark(
        "ProcessFrame/Simulated_640x480/depth:15",
        [&blank](benchmark::State& state) { RunFrames(state, blank, 15, ModeFlags::Simulate); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Copy/Simulated_640x480", [&blank](benchmark::State& state) {
        CopyFrames(state, blank);
    })->Unit(benchmark::kMicrosecond);
}

}  // namespace
}  // namespace starsift::bench

int main(int argc, char** argv) {
    using namespace starsift;
    using namespace starsift::bench;
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1 before any frames are built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Three sets of kFramesPerSet frames each: YUY2 at 640x480, GRAY8 at 1280x960 and BGRx at
    // 1920x1080.
    const std::vector<BenchFrames> sets = {
        MakeStarFrames(PixelFormat::Yuy2, 640, 480, kFramesPerSet),
        MakeStarFrames(PixelFormat::Gray8, 1280, 960, kFramesPerSet),
        MakeStarFrames(PixelFormat::Bgrx, 1920, 1080, kFramesPerSet),
    };
    BenchFrames blank;
    blank.format = PixelFormat::Gray8;
    blank.width = 640;
    blank.height = 480;
    blank.inputBytes = 640 * 480;
    blank.outputBytes = 640 * 480 * 4;
    // All-zero GRAY8 frames, with 307200 input bytes and 1228800 output bytes each, matching the
    // sizes set above.
    blank.frames.assign(kFramesPerSet, std::vector<uint8_t>(blank.inputBytes, 0));
    RegisterAll(sets, blank);

    // The reporter is told whether stdout is a terminal, and its ratios are printed only after
    // every benchmark has run.
    RatioReporter reporter(isatty(STDOUT_FILENO) != 0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(std::cout);
    benchmark::Shutdown();
    return 0;
}
