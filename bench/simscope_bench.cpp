// Request latency of the served observatory on loopback (a guider polls imageready several
// times per frame: each request should take well under 5 ms) and the cost of rendering an
// exposure that integrates the sky.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/system_clock.h"
#include "simulator/alpaca/alpaca_camera_device.h"
#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/sim_observatory.h"

namespace corvale::sim {
namespace {

// The observatory served on a free loopback port, camera and mount connected, one short
// exposure taken.
class ServedSky {
public:
    ServedSky()
        : sky_(clock_, SimObservatoryOptions{}),
          telescope_(sky_.Mount(), sky_.SkyLock()),
          camera_(sky_),
          server_({&telescope_, &camera_}) {
        AlpacaServerOptions options;
        options.discoveryPort = -1;
        std::string error;
        ok_ = server_.Start(options, &error);
        // A client with the library's defaults (Nagle on), as any guider might be.
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.Port());
        client_->set_keep_alive(true);
        Put("camera", "connected", "Connected=true");
        Put("telescope", "connected", "Connected=true");
        Put("camera", "startexposure", "Duration=0.001&Light=true");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    bool Ok() const { return ok_; }
    httplib::Client& Client() { return *client_; }
    SimObservatory& Sky() { return sky_; }

    bool Put(const char* device, const char* member, const std::string& body) {
        auto result = client_->Put(std::string("/api/v1/") + device + "/0/" + member, body,
                                   "application/x-www-form-urlencoded");
        return result && result->status == 200;
    }

private:
    SystemClock clock_;
    SimObservatory sky_;
    AlpacaTelescopeDevice telescope_;
    AlpacaCameraDevice camera_;
    AlpacaServer server_;
    std::unique_ptr<httplib::Client> client_;
    bool ok_ = false;
};

ServedSky& Served() {
    static ServedSky served;
    return served;
}

void BM_GetImageReady(benchmark::State& state) {
    ServedSky& served = Served();
    if (!served.Ok()) {
        state.SkipWithError("cannot serve on loopback");
        return;
    }
    int id = 0;
    for (auto _ : state) {
        auto result = served.Client().Get(
            "/api/v1/camera/0/imageready?ClientID=1&ClientTransactionID=" + std::to_string(++id));
        if (!result || result->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(result->body.data());
    }
}
BENCHMARK(BM_GetImageReady)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PutGain(benchmark::State& state) {
    ServedSky& served = Served();
    for (auto _ : state) {
        if (!served.Put("camera", "gain", "Gain=1&ClientID=1&ClientTransactionID=2")) {
            state.SkipWithError("request failed");
            return;
        }
    }
}
BENCHMARK(BM_PutGain)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetTelescopeDeclination(benchmark::State& state) {
    ServedSky& served = Served();
    for (auto _ : state) {
        auto result = served.Client().Get("/api/v1/telescope/0/declination");
        if (!result || result->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
    }
}
BENCHMARK(BM_GetTelescopeDeclination)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole 640 x 480 image, rendered once and then served from the camera.
void BM_GetImageBytes(benchmark::State& state) {
    ServedSky& served = Served();
    for (auto _ : state) {
        auto result = served.Client().Get("/api/v1/camera/0/imagearray",
                                          httplib::Headers{{"Accept", "application/imagebytes"}});
        if (!result || result->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        state.SetBytesProcessed(state.bytes_processed() +
                                static_cast<std::int64_t>(result->body.size()));
    }
}
BENCHMARK(BM_GetImageBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rendering a full frame that integrates the sky for the given milliseconds.
void BM_RenderExposure(benchmark::State& state) {
    SimObservatory& sky = Served().Sky();
    SimExposureSettings settings;
    settings.durationMs = state.range(0);
    settings.numX = sky.Sensor().width;
    settings.numY = sky.Sensor().height;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sky.Expose(settings).adu.data());
    }
}
BENCHMARK(BM_RenderExposure)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::sim

BENCHMARK_MAIN();
