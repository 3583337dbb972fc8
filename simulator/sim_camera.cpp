/*
 * Renders the simulated guide camera's frames. The constructor turns the options into a star width
 * in pixels, a star flux and fixed hot-pixel places, all drawn from one seeded random stream that
 * it shares with the sky background. Each RenderNextFrame asks the mount where it pointed at the
 * frame's due time and maps that through the pier-side geometry to an image position. It then adds
 * a seeing offset and paints sky, star and hot pixels in that order, so hot pixels end at the
 * saturation level. Frame times follow from the frame count rather than from reading the clock, so
 * late and skipped frames keep the schedule.
 */
#include "simulator/sim_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace corvale::sim {

namespace {

// Ratio of a Gaussian's full width at half maximum to its sigma, 2*sqrt(2 ln 2).
constexpr double kFwhmPerSigma = 2.354820045030949;
// Narrowest star sigma allowed; it is also the fallback when the computed sigma is NaN.
constexpr double kSmallestSigmaPx = 0.4;
// A star far wider than any frame looks like sky; wider ones would only overflow the pixel
// arithmetic (an absurd setup can give an image scale near zero).
constexpr double kLargestSigmaPx = 1000;
// The automatic flux is chosen so that a star centred on a pixel raises that pixel this far.
constexpr double kAutoPeak = 160;  // gray levels above the sky

// Share of a unit Gaussian (centre c, width sigma) that falls on the pixel centred at i.
double PixelShare(int i, double c, double sigma) {
    // Difference of the error function at the pixel's edges i+0.5 and i-0.5; e.g. sigma 1 and c =
    // i give 0.5*(erf(0.354) - erf(-0.354)), about 0.383 of the light.
    const double scale = 1.0 / (sigma * std::numbers::sqrt2);
    return 0.5 * (std::erf((i + 0.5 - c) * scale) - std::erf((i - 0.5 - c) * scale));
}

}  // namespace

// Members initialise in declaration order: options_ is moved in before random_ and sky_ read it,
// and random_ exists before sky_ is built with it, so reordering the fields breaks this. originMs_
// is the time of frame 0.
SimCamera::SimCamera(const Clock& clock, const SimMount& mount, SimCameraOptions options)
    : clock_(clock),
      mount_(mount),
      options_(std::move(options)),
      originMs_(clock.ProcessClockMs()),
      random_(options_.seed),
      sky_(options_.width, options_.background, options_.readNoise, options_.photonNoise,
           options_.saturation, random_) {
    // Example: 3 arcsec FWHM at 1.5 arcsec per pixel is 2 px FWHM, sigma about 0.85 px; NaN falls
    // back to the narrowest width and the clamp bounds both ends.
    const double sigma = options_.fwhmArcsec / EffectiveArcsecPerPixel(options_) / kFwhmPerSigma;
    sigmaPx_ =
        std::isnan(sigma) ? kSmallestSigmaPx : std::clamp(sigma, kSmallestSigmaPx, kLargestSigmaPx);
    if (std::isnan(options_.starFlux)) {
        // Auto flux: the share of a pixel-centred star landing on its own pixel, squared for both
        // axes, gives the central pixel kAutoPeak levels; with sigma 0.85 the share is about 0.44,
        // so the flux is about 160 / 0.197, roughly 810.
        const double centre = PixelShare(0, 0, sigmaPx_);
        flux_ = kAutoPeak / (centre * centre);
    } else {
        flux_ = options_.starFlux;
    }
    // Computed in 64 bits so that width times height cannot overflow before it bounds the
    // hot-pixel indices.
    const auto pixels =
        static_cast<std::uint64_t>(options_.width) * static_cast<std::uint64_t>(options_.height);
    // Hot pixels are drawn once, here, so they sit at the same places in every frame; drawing them
    // advances the shared random stream before any frame.
    for (int i = 0; i < options_.hotPixels; ++i) {
        hotPixels_.push_back(static_cast<std::size_t>(random_.Below(pixels)));
    }
}

std::size_t SimCamera::FrameBytes() const {
    return static_cast<std::size_t>(options_.width) * static_cast<std::size_t>(options_.height);
}

// Frame n is due at origin + n*1000/fps, rounded; e.g. at 10 fps frame 7 is 700 ms after
// construction. Working from the count keeps rounding errors from accumulating.
std::int64_t SimCamera::NextFrameTimeMs() const {
    return originMs_ +
           std::llround(static_cast<double>(framesRendered_) * 1000.0 / options_.framesPerSecond);
}

SimFrameTruth SimCamera::TruthAt(std::int64_t timeMs) const {
    const SimPointing pointing = mount_.PointingAt(timeMs);
    SimFrameTruth truth;
    truth.timeMs = timeMs;
    // An RA axis offset shrinks by cos(dec) on the sky; e.g. 10 arcsec on the axis at dec 60 is 5
    // arcsec east.
    truth.eastArcsec =
        pointing.raAxisOffsetArcsec * std::cos(pointing.decDeg * std::numbers::pi / 180.0);
    truth.northArcsec = pointing.decOffsetArcsec;
    truth.pierWest = pointing.pierWest;
    const SimImageGeometry geometry = GeometryFor(pointing.pierWest);
    truth.westAngleDeg = geometry.WestAngleDeg();
    truth.star = geometry.StarFor(truth.eastArcsec, truth.northArcsec);
    // seen starts equal to star; only RenderNextFrame adds seeing to it.
    truth.seen = truth.star;
    return truth;
}

SimFrameTruth SimCamera::RenderNextFrame(std::span<std::uint8_t> gray) {
    // A buffer of the wrong size gets a default truth with frameIndex -1, and the frame count does
    // not advance.
    if (gray.size() != FrameBytes()) {
        return SimFrameTruth{};
    }
    // The truth is taken at the frame's due time, which may already be past; the count advances
    // only afterwards, so the next frame is one interval later.
    SimFrameTruth truth = TruthAt(NextFrameTimeMs());
    truth.frameIndex = framesRendered_++;
    // Seeing is converted to pixels and capped like the star width; it is drawn anew per axis for
    // every frame.
    const double seeingPx =
        std::min(options_.seeingArcsec / EffectiveArcsecPerPixel(options_), kLargestSigmaPx);
    truth.seen.x += seeingPx * random_.Normal();
    truth.seen.y += seeingPx * random_.Normal();
    // The sky overwrites the whole buffer first, the star is added on top of it, and hot pixels
    // overwrite last.
    sky_.Fill(gray, options_.width, options_.height, random_);
    // Clouds scale only the star's light, never the sky.
    AddStar(gray, truth.seen.x, truth.seen.y, flux_ * CloudTransmissionAt(truth.timeMs));
    AddHotPixels(gray);
    return truth;
}

void SimCamera::SkipFramesBefore(std::int64_t timeMs) {
    // Advances the count until the next frame is due at or after timeMs; no random numbers are
    // drawn for the frames passed over.
    while (NextFrameTimeMs() < timeMs) {
        ++framesRendered_;
    }
}

double SimCamera::CloudTransmissionAt(std::int64_t timeMs) const {
    if (options_.clouds.empty()) {
        return 1.0;
    }
    // Seconds since construction, the origin the cloud schedule counts from.
    return SimCloudTransmission(options_.clouds, static_cast<double>(timeMs - originMs_) / 1000.0);
}

void SimCamera::AddStar(std::span<std::uint8_t> gray, double cx, double cy, double flux) {
    // Written as a negation so it catches NaN as well as zero and negative flux, e.g. under a
    // fully opaque cloud.
    if (!(flux > 0.0)) {
        return;
    }
    // The star is painted out to 4 sigma plus one pixel around its centre.
    const int reach = static_cast<int>(std::ceil(4 * sigmaPx_ + 1));
    // Stars entirely off the frame or at non-finite positions are skipped, which also keeps the
    // int conversions below in range.
    if (!std::isfinite(cx) || !std::isfinite(cy) || cx < -reach || cy < -reach ||
        cx > options_.width + reach || cy > options_.height + reach) {
        return;
    }
    // The box is clipped to the frame; x1 and y1 are exclusive.
    const int x0 = std::max(0, static_cast<int>(std::floor(cx)) - reach);
    const int x1 = std::min(options_.width, static_cast<int>(std::floor(cx)) + reach + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(cy)) - reach);
    const int y1 = std::min(options_.height, static_cast<int>(std::floor(cy)) + reach + 1);
    // The Gaussian is separable: one share per column and one per row, multiplied per pixel.
    weightsX_.clear();
    weightsY_.clear();
    for (int x = x0; x < x1; ++x) {
        weightsX_.push_back(PixelShare(x, cx, sigmaPx_));
    }
    for (int y = y0; y < y1; ++y) {
        weightsY_.push_back(PixelShare(y, cy, sigmaPx_));
    }
    const double top = std::clamp(options_.saturation, 0.0, 255.0);
    for (int y = y0; y < y1; ++y) {
        const double wy = weightsY_[static_cast<std::size_t>(y - y0)] * flux;
        std::uint8_t* row = gray.data() + static_cast<std::size_t>(y) * options_.width;
        for (int x = x0; x < x1; ++x) {
            const double mean = wy * weightsX_[static_cast<std::size_t>(x - x0)];
            double signal = mean;
            // Shot noise approximated as Gaussian with variance equal to the mean, one electron
            // per level.
            if (options_.photonNoise && mean > 0) {
                signal += std::sqrt(mean) * random_.Normal();
            }
            // The signal is added to the sky already in the pixel, then rounded and clipped to
            // 0..saturation.
            const double value = std::clamp(std::round(row[x] + signal), 0.0, top);
            row[x] = static_cast<std::uint8_t>(value);
        }
    }
}

void SimCamera::AddHotPixels(std::span<std::uint8_t> gray) const {
    // Hot pixels read the saturation level, clamped to the 8-bit range.
    const auto level = static_cast<std::uint8_t>(std::clamp(options_.saturation, 0.0, 255.0));
    for (std::size_t index : hotPixels_) {
        gray[index] = level;
    }
}

}  // namespace corvale::sim
