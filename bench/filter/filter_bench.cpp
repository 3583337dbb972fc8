// Frames per second of appsrc ! starsift ! fakesink against appsrc ! identity ! fakesink at
// 640 x 480 YUY2, and of the filter object alone, so the element's cost over the engine shows.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "starsift/filter/gst_starsift.h"
#include "starsift/filter/starsift_filter.h"

namespace {

// Both benchmarks use YUY2 at this size, which is 614400 bytes per frame.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramesPerBatch = 50;

// mkdtemp replaces the trailing XXXXXX in place, which is why the string's writable data is
// passed. If it fails, an empty path is returned.
std::filesystem::path PrivateFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "starsift-filter-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern)
                                              : std::filesystem::path();
}

// The engine's files go to a private folder; the registry is the build's own.
void InitGstreamer() {
    // call_once runs the environment setup and gst_init once per process, even though both
    // benchmarks call this. The static path outlives the lambda so that the atexit handler can
    // still remove the folder.
    static std::once_flag once;
    std::call_once(once, [] {
        static const std::filesystem::path documents = PrivateFolder();
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        setenv("GST_REGISTRY", STARSIFT_BENCH_REGISTRY, 1);
        // Pointing GST_REGISTRY at the build's file and dropping GST_PLUGIN_PATH keep plugins from
        // elsewhere out. The filter is then registered statically from this binary.
        unsetenv("GST_PLUGIN_PATH");
        gst_init(nullptr, nullptr);
        gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "starsift",
                                   "Star analysis filter (registered by the benchmark)",
                                   gst_starsift_plugin_init, "6.1.0", "Proprietary", "corvale",
                                   "Corvale", "https://corvale.invalid/");
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(documents, error);
        });
    });
}

// Y: a star on a slightly noisy sky; U and V: constant.
std::vector<uint8_t> Yuy2StarFrame() {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 2);
    uint32_t state = 1;
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            const double r2 = (column - 320.4) * (column - 320.4) + (row - 240.6) * (row - 240.6);
            // A linear congruential step. state >> 29 keeps the top three bits, giving 0 to 7 grey
            // levels of noise, with the same sequence on every call.
            state = state * 1664525u + 1013904223u;
            // r2 / 4.5 means sigma is 1.5 px. The centre at (320.4, 240.6) reaches about 170, and
            // the sky far away stays near 20.
            const double v = 20.0 + 150.0 * std::exp(-r2 / 4.5) + static_cast<int>(state >> 29);
            const size_t at = (static_cast<size_t>(row) * kWidth + static_cast<size_t>(column)) * 2;
            frame[at] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            // Each odd byte is a chroma sample (alternately U and V), set to the neutral 128.
            frame[at + 1] = 128;
        }
    }
    return frame;
}

// Counts the buffers that reach the sink.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable arrived;
    int64_t count = 0;

    void WaitFor(int64_t total) {
        std::unique_lock lock(mutex);
        // The predicate lets the wait survive spurious wakeups, and it returns at once if the
        // total has already been reached.
        arrived.wait(lock, [&] { return count >= total; });
    }
};

// Runs on the sink's streaming thread once per buffer. The notify comes after the lock is
// released, so the waiter can take the lock at once.
void OnHandoff(GstElement* /*sink*/, GstBuffer* /*buffer*/, GstPad* /*pad*/, gpointer data) {
    auto* arrivals = static_cast<Arrivals*>(data);
    {
        std::lock_guard lock(arrivals->mutex);
        ++arrivals->count;
    }
    arrivals->arrived.notify_one();
}

// Each iteration pushes a batch of frames and waits until the sink has them all.
void BM_Pipeline(benchmark::State& state, const char* element) {
    InitGstreamer();
    // With block=true and max-buffers=4, a push blocks once four buffers are queued, so the loop
    // cannot outrun the element. sync=false lets the sink take buffers as fast as they arrive, and
    // signal-handoffs=true is what makes the handoff signal fire.
    const std::string description =
        std::string("appsrc name=src format=time block=true max-buffers=4 ! ") + element +
        " ! fakesink name=sink sync=false signal-handoffs=true";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        state.SkipWithError(error->message);
        g_error_free(error);
        return;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    Arrivals arrivals;
    g_signal_connect(sink, "handoff", G_CALLBACK(OnHandoff), &arrivals);

    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_YUY2, kWidth, kHeight);
    GST_VIDEO_INFO_FPS_N(&info) = 30;
    GST_VIDEO_INFO_FPS_D(&info) = 1;
    GstCaps* caps = gst_video_info_to_caps(&info);
    gst_app_src_set_caps(GST_APP_SRC(source), caps);
    gst_caps_unref(caps);
    const std::vector<uint8_t> pixels = Yuy2StarFrame();
    // One buffer holds the frame for the whole run. Each push hands appsrc its own extra
    // reference, because push_buffer takes ownership of one.
    GstBuffer* frame = gst_buffer_new_memdup(pixels.data(), pixels.size());
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    int64_t pushed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerBatch; ++i) {
            gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_ref(frame));
        }
        pushed += kFramesPerBatch;
        // pushed is cumulative like arrivals.count, so waiting for the running total waits exactly
        // for this batch.
        arrivals.WaitFor(pushed);
    }
    // kIsRate divides the frame count by the row's time, giving frames per second.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(pushed), benchmark::Counter::kIsRate);

    // The pipeline is stopped first so its streaming threads end before the buffer and the
    // elements are released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_buffer_unref(frame);
    gst_object_unref(sink);
    gst_object_unref(source);
    gst_object_unref(pipeline);
}

// The filter object alone, as a headless run feeds it.
void BM_FilterObject(benchmark::State& state) {
    InitGstreamer();
    starsift::StarsiftFilter filter;
    const std::vector<uint8_t> pixels = Yuy2StarFrame();
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    starsift::InputFrame input{
        pixels.data(), pixels.size(), kWidth, kHeight, 0, starsift::PixelFormat::Yuy2, {}};
    starsift::OutputFrame output{out.data(), out.size(), {}};
    // The filter is configured for YUY2 at 640 x 480 once, before timing starts.
    filter.ConfigureInput(starsift::PixelFormat::Yuy2, kWidth, kHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.ProcessStreamFrame(input, output));
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// Uses real time because the pipeline's work runs on GStreamer's streaming threads while the
// benchmark thread mostly waits, so its CPU time would miss that work.
BENCHMARK_CAPTURE(BM_Pipeline, starsift, "starsift")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pipeline, identity, "identity")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterObject)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
