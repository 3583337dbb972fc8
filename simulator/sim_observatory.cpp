/*
 * Builds one simulated sky from a clock and its options and renders guide-camera exposures from
 * it. The constructor creates the mount, the camera that reads it, the seeing and the truth log.
 * It fixes the run origin at the clock's current process time, describes the sensor in per-second
 * levels with hot pixels, and routes every mount pulse into the truth log. Expose gets the star's
 * path from StarTrack, which holds the sky lock only while the camera reads the mount and the
 * seeing lock only while seeing is sampled. Expose then renders the path with noise seeded by the
 * exposure's start.
 */
#include "simulator/sim_observatory.h"

#include <algorithm>
#include <utility>

#include "simulator/sim_random.h"
#include "simulator/sim_seed.h"

namespace corvale::sim {

namespace {

// Separate stream numbers give seeing, hot-pixel placement and exposure noise their own seeds, all
// derived from the one camera seed.
constexpr std::uint64_t kSeeingStream = 1;
constexpr std::uint64_t kHotPixelStream = 2;
constexpr std::uint64_t kExposureStream = 3;
constexpr int kMaxAdu = 65535;

// Floor division for times that may lie before the origin.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // Integer division truncates toward zero, so a step is taken back when there is a remainder
    // and the signs differ: FloorDiv(-7, 5) gives q = -1, then -2, which is floor(-1.4).
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// The initialisers depend on declaration order: mount_ and camera_ read options_ after it has been
// moved in, and truth_ needs camera_ and originMs_, which are declared earlier.
SimObservatory::SimObservatory(const Clock& clock, SimObservatoryOptions options)
    : clock_(clock),
      options_(std::move(options)),
      originMs_(clock.ProcessClockMs()),
      mount_(clock, options_.mount),
      camera_(clock, mount_, options_.camera),
      seeing_(options_.camera.seeingArcsec, options_.seeingSeconds,
              DeriveSimSeed(options_.camera.seed, kSeeingStream)),
      truth_(camera_, originMs_) {
    // The camera's levels are those of one video frame; per second they are fps times more.
    const double fps = options_.camera.framesPerSecond;
    sensor_.width = camera_.Width();
    sensor_.height = camera_.Height();
    sensor_.sigmaPixels = camera_.SigmaPixels();
    sensor_.starElectronsPerSecond = camera_.StarFlux() * fps;
    sensor_.skyElectronsPerSecond = options_.camera.background * fps;
    sensor_.readNoiseElectrons = options_.camera.readNoise;
    sensor_.photonNoise = options_.camera.photonNoise;
    sensor_.maxAdu = kMaxAdu;
    // Hot pixels are flat indices in [0, width*height), drawn independently, so two may coincide;
    // the product is taken in 64 bits so a large sensor cannot overflow int.
    SimRandom hot(DeriveSimSeed(options_.camera.seed, kHotPixelStream));
    const auto pixels =
        static_cast<std::uint64_t>(sensor_.width) * static_cast<std::uint64_t>(sensor_.height);
    for (int i = 0; i < options_.camera.hotPixels; ++i) {
        sensor_.hotPixels.push_back(static_cast<std::size_t>(hot.Below(pixels)));
    }
    // The observer captures this; the observatory's copy operations are deleted, which keeps that
    // pointer tied to the one object.
    mount_.SetPulseObserver([this](const SimPulseEvent& pulse) { truth_.AddPulse(pulse); });
}

std::vector<SimStarSample> SimObservatory::StarTrack(std::int64_t startMs,
                                                     std::int64_t durationMs) {
    // One sample per seeing step that the exposure overlaps, at the middle of the overlap.
    struct Span {
        std::int64_t step;
        double midMs;
        double seconds;
    };
    std::vector<Span> spans;
    const std::int64_t endMs = startMs + std::max<std::int64_t>(0, durationMs);
    const std::int64_t step = SimSeeing::kStepMs;
    // Example with origin 1000, start 1012, duration 10 and step 5: k starts at FloorDiv(12, 5) =
    // 2, giving spans [1012,1015) with middle 1013.5, [1015,1020) with middle 1017.5 and
    // [1020,1022) with middle 1021; the loop stops at k = 5 because 1025 is not before 1022. A
    // zero or negative duration yields no spans.
    for (std::int64_t k = FloorDiv(startMs - originMs_, step); originMs_ + k * step < endMs; ++k) {
        const std::int64_t lo = std::max(startMs, originMs_ + k * step);
        const std::int64_t hi = std::min(endMs, originMs_ + (k + 1) * step);
        // Drops empty overlaps, for example the one at an exposure end that falls exactly on a
        // step boundary.
        if (hi > lo) {
            spans.push_back(
                {k, 0.5 * static_cast<double>(lo + hi), static_cast<double>(hi - lo) / 1000.0});
        }
    }
    std::vector<SimStarSample> track(spans.size());
    {
        std::lock_guard<std::mutex> guard(skyLock_);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            // The mount answers for whole milliseconds; interpolate the half between them.
            const auto lo = static_cast<std::int64_t>(spans[i].midMs);
            const SimImagePoint a = camera_.TruthAt(lo).star;
            const SimImagePoint b = camera_.TruthAt(lo + 1).star;
            const double f = spans[i].midMs - static_cast<double>(lo);
            track[i].x = a.x + f * (b.x - a.x);
            track[i].y = a.y + f * (b.y - a.y);
            track[i].seconds = spans[i].seconds;
            // Cloud transmission is a function of seconds since the run origin, taken at each
            // span's middle.
            track[i].transmission = SimCloudTransmission(
                options_.camera.clouds, (spans[i].midMs - static_cast<double>(originMs_)) / 1000.0);
        }
    }
    // Seeing offsets are in arc-seconds on the sky and are turned into unbinned pixels by the
    // camera's effective scale.
    const double scale = EffectiveArcsecPerPixel(options_.camera);
    // SimSeeing is not thread-safe and asking for an earlier step makes it replay from the start,
    // so its calls are serialised under a lock of their own, apart from the sky lock.
    std::lock_guard<std::mutex> guard(seeingLock_);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const SimSeeingOffset offset = seeing_.At(spans[i].step);
        track[i].x += offset.x / scale;
        track[i].y += offset.y / scale;
    }
    return track;
}

SimExposureImage SimObservatory::Expose(const SimExposureSettings& settings) {
    std::vector<SimStarSample> track;
    if (settings.light) {
        track = StarTrack(settings.startMs, settings.durationMs);
    }
    // Dark frames (light false) get an empty track. Noise is seeded from the start time relative
    // to the origin, so the same start with the same seed gives the same noise.
    SimRandom noise(DeriveSimSeed(DeriveSimSeed(options_.camera.seed, kExposureStream),
                                  static_cast<std::uint64_t>(settings.startMs - originMs_)));
    return RenderSimExposure(sensor_, settings, track, noise);
}

void SimObservatory::CatchUpTruth() {
    std::lock_guard<std::mutex> guard(skyLock_);
    truth_.CatchUp(clock_.ProcessClockMs());
}

}  // namespace corvale::sim
