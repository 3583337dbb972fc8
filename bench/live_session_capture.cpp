// The camera side of a live session: frames per second through the capture pipeline at
// 640x480 with no sink work (the simulated camera at its fastest, and a non-live test source
// for the pipeline alone), and the frames the simulated camera drops at 100 frames per second.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "corvale/capture/camera_sources.h"
#include "corvale/capture/sim_camera_feeder.h"
#include "corvale/capture/video_capture_factory.h"
#include "platform/system_clock.h"
#include "simulator/sim_observatory.h"

namespace corvale {
namespace {

void InitOnce() {
    static bool done = false;
    if (!done) {
        const std::string documents =
            (std::filesystem::temp_directory_path() / "corvale-capture-bench").string();
        std::filesystem::create_directories(documents);
        ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        gst_init(nullptr, nullptr);
        done = true;
    }
}

struct StreamResult {
    bool ok = false;
    std::string error;
    std::uint64_t frames = 0;
    double seconds = 0;
};

// Streams for `seconds` after the first frame and counts what reached the (empty) sink.
StreamResult Stream(const CaptureRequest& request, double seconds) {
    StreamResult result;
    auto capture = MakeVideoCapture(request);
    std::atomic<std::uint64_t> frames{0};
    capture->SetFrameSink([&](const VideoFrame&) { ++frames; });
    if (!capture->Start(&result.error)) {
        return result;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (frames == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::uint64_t first = frames;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    result.frames = frames - first;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    capture->Stop();
    result.ok = capture->Health().faults == 0;
    if (!result.ok) {
        result.error = capture->Health().lastError;
    }
    return result;
}

std::unique_ptr<sim::SimObservatory> Sky(const Clock& clock, const char* fps) {
    sim::SimObservatoryOptions options;
    std::string error;
    for (const std::string& setting :
         {std::string("width=640"), std::string("height=480"), std::string("fps=") + fps}) {
        sim::SetSimObservatoryOption(options, setting, &error);
    }
    return std::make_unique<sim::SimObservatory>(clock, options);
}

void Report(benchmark::State& state, const StreamResult& result, double wantedFps) {
    if (!result.ok) {
        state.SkipWithError(result.error.c_str());
        return;
    }
    const double fps = static_cast<double>(result.frames) / result.seconds;
    state.counters["frames_per_second"] = fps;
    if (wantedFps > 0) {
        const double expected = wantedFps * result.seconds;
        state.counters["dropped_percent"] =
            expected > 0 ? std::max(0.0, 100.0 * (expected - result.frames) / expected) : 0;
    }
}

// The simulated camera asked for its fastest rate: rendering plus the pipeline.
void BM_SimulatedCamera640x480Fastest(benchmark::State& state) {
    InitOnce();
    SystemClock clock;
    auto sky = Sky(clock, "200");
    CaptureRequest request;
    request.camera = {kSimulatedCameraName, kSimulatedCameraId};
    request.width = 640;
    request.height = 480;
    request.observatory = sky.get();
    for (auto _ : state) {
        Report(state, Stream(request, 3.0), 0);
    }
}
BENCHMARK(BM_SimulatedCamera640x480Fastest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Frames lost by the simulated camera at 100 frames per second.
void BM_SimulatedCamera640x480At100fps(benchmark::State& state) {
    InitOnce();
    SystemClock clock;
    auto sky = Sky(clock, "100");
    CaptureRequest request;
    request.camera = {kSimulatedCameraName, kSimulatedCameraId};
    request.width = 640;
    request.height = 480;
    request.observatory = sky.get();
    for (auto _ : state) {
        Report(state, Stream(request, 5.0), 100);
    }
}
BENCHMARK(BM_SimulatedCamera640x480At100fps)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The pipeline alone (capsfilter, filter, appsink) fed as fast as a source can.
void BM_Pipeline640x480Gray8Unpaced(benchmark::State& state) {
    InitOnce();
    CaptureRequest request;
    request.camera = {"Test source",
                      "gst:videotestsrc pattern=black ! capsfilter "
                      "caps=\"video/x-raw,format=GRAY8,width=640,height=480,framerate=1000/1\""};
    request.width = 640;
    request.height = 480;
    request.framesPerSecond = 1000;
    for (auto _ : state) {
        Report(state, Stream(request, 3.0), 0);
    }
}
BENCHMARK(BM_Pipeline640x480Gray8Unpaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace corvale

BENCHMARK_MAIN();
