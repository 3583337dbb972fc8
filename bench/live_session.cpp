// A live session without a window, in real time, on the simulated camera (through the capture
// pipeline) and the simulated mount: the latency from a frame's capture to the guide pulse it
// caused (median and 99th percentile), the frames that never reached the session, and the CPU
// the whole session takes (the event thread alone, and the process with its streaming thread
// and the simulated sky).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "corvale/session/live_session.h"
#include "corvale/telemetry/datagram_sink.h"
#include "platform/headless_prompt.h"
#include "platform/loop_scheduler.h"
#include "platform/system_clock.h"

namespace corvale {
namespace {

constexpr double kGuideSeconds = 30;

// Latency in SendDatagram subtracts a frame's captureTimeNs from this value, so that figure only
// has meaning if both share the CLOCK_MONOTONIC time base.
std::int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "GUIDE" goes out just before its pulse: its time, less the capture time of the newest frame
// the session had, is the frame-to-pulse latency.
class PulseTimes final : public DatagramSink {
public:
    explicit PulseTimes(const std::atomic<std::int64_t>& newestFrameNs)
        : newestFrameNs_(newestFrameNs) {}
    // Adds one latency per datagram containing "GUIDE", and only while `recording` is set, so
    // pulses from calibration and from the settling period are left out.
    void SendDatagram(std::string_view text) override {
        if (recording && text.find("GUIDE") != std::string_view::npos) {
            const std::int64_t frame = newestFrameNs_.load();
            // The atomic starts at 0 and stays 0 until the frame sink has run once, so a pulse
            // before any frame has nothing to measure against and is dropped.
            if (frame > 0) {
                latenciesMs.push_back(static_cast<double>(NowNs() - frame) / 1e6);
            }
        }
    }
    bool recording = false;
    std::vector<double> latenciesMs;

private:
    // Refers to the atomic declared earlier in the same loop body as this object, so the atomic
    // outlives the reporter.
    const std::atomic<std::int64_t>& newestFrameNs_;
};

// Takes the values by copy, sorts them and picks the nearest rank with rounding. With 5 values, p
// = 0.5 gives index 2.5 truncated to 2, and p = 0.99 gives 4.46, so index 4. An empty set gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    // Clamps the index so that p above 1 still reads the last value.
    return values[std::min(at, values.size() - 1)];
}

void BM_LiveSessionFrameToPulse(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("corvale-live-bench-" + std::to_string(fps)))
            .string();
    // Each frame rate gets its own temporary folder, so the 30 and 100 runs do not share files;
    // the variable is set before the session is created.
    std::filesystem::create_directories(folder + "/Corvale");
    ::setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
    for (auto _ : state) {
        SystemClock clock;
        LoopScheduler scheduler;
        std::ostringstream messages;
        HeadlessPrompt prompt(nullptr, messages);
        // Written by the frame sink with each frame's capture time and read by PulseTimes when a
        // GUIDE datagram goes out.
        std::atomic<std::int64_t> newestFrameNs{0};
        std::atomic<std::uint64_t> frames{0};
        PulseTimes pulses(newestFrameNs);
        LiveSessionConfig config;
        config.userFolder = folder + "/Corvale";
        config.documentsFolder = folder;
        config.processWorkingDirectory = false;
        config.remoteSocketPath = std::nullopt;
        config.sharedBlockName = std::nullopt;
        config.datagrams = &pulses;
        config.testPulseAsync = false;
        config.setupSettings = {"CameraName=Simulated camera",
                                "ASCOMScopeName=sim://",
                                "CameraWidth=640",
                                "CameraHeight=480",
                                "FramesPerSecond=" + std::to_string(fps),
                                "DoBroadcast=1",
                                "RARate=1",
                                "DecRate=1",
                                "GuidePeriod=0.5",
                                "OutputDir=" + folder};
        LiveSessionHost host{clock, scheduler, prompt};
        std::string error;
        auto session = LiveSession::Create(config, host, &error);
        if (!session) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Keeps the newest capture time for the latency and counts every delivered frame for the
        // rate and drop figures.
        session->SetFrameSink([&](const VideoFrame& frame) {
            newestFrameNs = frame.captureTimeNs;
            ++frames;
        });
        session->Calibrate();
        // Runs the event loop until calibration ends or 300000 ms pass; the result is then
        // checked, so a timeout is reported as a skipped run.
        scheduler.RunUntil([&] { return !session->Calibrating(); }, 300000);
        if (!session->CalibrationCompleted()) {
            state.SkipWithError("the calibration did not complete");
            return;
        }
        if (!session->SetGuiding(true)) {
            state.SkipWithError("guiding did not start");
            return;
        }
        // The predicate never ends the loop, so this always runs the full 2000 ms of guiding
        // before anything is measured.
        scheduler.RunUntil([] { return false; }, 2000);
        // Baselines for frames, CPU and wall time are all taken here, immediately before recording
        // starts, so that every figure covers the same window.
        const std::uint64_t framesAtStart = frames;
        const double processCpu = CpuSeconds(RUSAGE_SELF);
        const double threadCpu = CpuSeconds(RUSAGE_THREAD);
        const std::int64_t start = NowNs();
        pulses.recording = true;
        scheduler.RunUntil([] { return false; }, static_cast<std::uint32_t>(kGuideSeconds * 1000));
        pulses.recording = false;
        const double wall = static_cast<double>(NowNs() - start) / 1e9;
        const double delivered = static_cast<double>(frames - framesAtStart);
        state.counters["latency_median_ms"] = Percentile(pulses.latenciesMs, 0.5);
        state.counters["latency_p99_ms"] = Percentile(pulses.latenciesMs, 0.99);
        state.counters["pulses"] = static_cast<double>(pulses.latenciesMs.size());
        state.counters["frames_per_s"] = delivered / wall;
        // Expected frames minus delivered frames, floored at 0. At 100 fps over 30.02 s, 3002
        // frames are expected; 2950 delivered gives 52.
        state.counters["dropped_frames"] = std::max(0.0, fps * wall - delivered);
        // RUSAGE_THREAD measures this thread, which drives the scheduler loop.
        state.counters["cpu_event_thread_pct"] =
            100.0 * (CpuSeconds(RUSAGE_THREAD) - threadCpu) / wall;
        state.counters["cpu_process_pct"] = 100.0 * (CpuSeconds(RUSAGE_SELF) - processCpu) / wall;
        state.counters["ticks_without_frame"] =
            static_cast<double>(session->DeviceStatus().ticksWithoutFrame);
        session->Close();
    }
}

// One iteration per frame rate, because each iteration is a full session lasting more than half a
// minute.
BENCHMARK(BM_LiveSessionFrameToPulse)->Arg(30)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvale

BENCHMARK_MAIN();
