/*
 * Renders one Alpaca-style exposure by collecting sky and star light as expected electrons per
 * binned pixel, then reading each pixel once with Gaussian photon and read noise, applying gain
 * and clipping. The star's track is a list of samples. Each sample spreads its part of the light
 * as a separable Gaussian over the binned grid, so movement during the exposure smears the star.
 * Hot pixels are stamped at maxAdu after readout.
 */
#include "simulator/sim_exposure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvale::sim {

namespace {

// The star is drawn out to 5 sigma on each side of its centre; light further out is dropped.
constexpr double kStarReachSigmas = 5;

// Share of a unit Gaussian (centre c, width sigma) between the edges lo and hi.
double Share(double lo, double hi, double c, double sigma) {
    // The difference of the error function between two edges; e.g. edges 0 and 2 around centre 1
    // with sigma 1 hold about 0.68 of the light.
    const double scale = 1.0 / (sigma * std::numbers::sqrt2);
    return 0.5 * (std::erf((hi - c) * scale) - std::erf((lo - c) * scale));
}

// The shares of one axis: binned pixel i of the frame spans the unbinned pixels
// (start + i) * bin .. (start + i + 1) * bin - 1, each of which spans its centre +- 0.5.
// Only the pixels within reach of the star are filled; first/last bound them.
void AxisShares(double centre, double sigma, int start, int bin, int count,
                std::vector<double>& shares, int& first, int& last) {
    const double reach = kStarReachSigmas * sigma;
    // The left edge of binned pixel 0 in unbinned coordinates, where pixel centres are whole
    // numbers; e.g. start 10 and bin 2 give 19.5, so binned pixel i spans 19.5 + 2i to 21.5 + 2i.
    const double lowEdge = static_cast<double>(start) * bin - 0.5;
    // Clamped as doubles: a star far off the frame must not overflow the conversion.
    const double lowest = std::floor((centre - reach - lowEdge) / bin);
    // E.g. centre 25, sigma 1, start 10, bin 2: a reach of 5 gives floor(0.25) = 0 and floor(5.25)
    // = 5, so binned pixels 0 to 5.
    const double highest = std::floor((centre + reach - lowEdge) / bin);
    // Clamped to the frame; when the reach misses the frame entirely, first ends above last and no
    // shares are filled.
    first = static_cast<int>(std::clamp(lowest, 0.0, static_cast<double>(count)));
    last = static_cast<int>(std::clamp(highest, -1.0, static_cast<double>(count - 1)));
    shares.clear();
    for (int i = first; i <= last; ++i) {
        const double lo = lowEdge + static_cast<double>(i) * bin;
        shares.push_back(Share(lo, lo + bin, centre, sigma));
    }
}

void AddStar(const SimSensor& sensor, const SimExposureSettings& s,
             std::span<const SimStarSample> track, std::vector<double>& electrons) {
    // Scratch space reused for every sample of the track.
    std::vector<double> sharesX;
    std::vector<double> sharesY;
    for (const SimStarSample& sample : track) {
        // Each sample adds the star's rate times its time there times the cloud share; samples
        // with no light or at non-finite positions are skipped.
        const double total = sensor.starElectronsPerSecond * sample.seconds * sample.transmission;
        if (!(total > 0) || !std::isfinite(sample.x) || !std::isfinite(sample.y)) {
            continue;
        }
        int x0 = 0;
        int x1 = -1;
        int y0 = 0;
        int y1 = -1;
        AxisShares(sample.x, sensor.sigmaPixels, s.startX, s.binX, s.numX, sharesX, x0, x1);
        AxisShares(sample.y, sensor.sigmaPixels, s.startY, s.binY, s.numY, sharesY, y0, y1);
        for (int y = y0; y <= y1; ++y) {
            const double wy = total * sharesY[static_cast<std::size_t>(y - y0)];
            // Rows are indexed in binned pixels; first and last lie inside the frame, so the
            // writes stay in bounds.
            double* row = electrons.data() + static_cast<std::size_t>(y) * s.numX;
            for (int x = x0; x <= x1; ++x) {
                row[x] += wy * sharesX[static_cast<std::size_t>(x - x0)];
            }
        }
    }
}

void MarkHotPixels(const SimSensor& sensor, const SimExposureSettings& s,
                   std::vector<std::int32_t>& adu) {
    for (std::size_t index : sensor.hotPixels) {
        // Unbinned index to binned frame coordinates: divide by the bin, then subtract the frame
        // start; e.g. width 100, index 1234, bin 2 and start 5 give x = 34/2 - 5 = 12 and y = 12/2
        // - 5 = 1.
        const int x =
            static_cast<int>(index % static_cast<std::size_t>(sensor.width)) / s.binX - s.startX;
        const int y =
            static_cast<int>(index / static_cast<std::size_t>(sensor.width)) / s.binY - s.startY;
        // Hot pixels that fall outside the frame are ignored.
        if (x >= 0 && x < s.numX && y >= 0 && y < s.numY) {
            adu[static_cast<std::size_t>(y) * s.numX + x] = sensor.maxAdu;
        }
    }
}

}  // namespace

SimExposureImage RenderSimExposure(const SimSensor& sensor, const SimExposureSettings& s,
                                   std::span<const SimStarSample> track, SimRandom& noise) {
    SimExposureImage image;
    // Any non-positive size or bin gives an empty image with width and height 0.
    if (s.numX <= 0 || s.numY <= 0 || s.binX <= 0 || s.binY <= 0) {
        return image;
    }
    image.width = s.numX;
    image.height = s.numY;
    const std::size_t pixels = static_cast<std::size_t>(s.numX) * static_cast<std::size_t>(s.numY);
    std::vector<double> electrons(pixels, 0.0);
    // Negative durations count as zero.
    const double seconds = static_cast<double>(std::max<std::int64_t>(0, s.durationMs)) / 1000.0;
    // Dark and bias frames get neither sky nor star, only read noise and hot pixels.
    if (s.light) {
        // Sky per binned pixel is the per-pixel rate times the bin area; e.g. 10 e/s for 2 s at
        // 2x2 bin is 80 electrons.
        const double sky = sensor.skyElectronsPerSecond * seconds * s.binX * s.binY;
        std::fill(electrons.begin(), electrons.end(), sky);
        AddStar(sensor, s, track, electrons);
    }
    const double read2 = sensor.readNoiseElectrons * sensor.readNoiseElectrons;
    // Photon and read noise added in quadrature; the photon part follows the pixel's own mean.
    auto deviation = [&](double mean) {
        return std::sqrt((sensor.photonNoise ? std::max(0.0, mean) : 0.0) + read2);
    };
    // Most pixels hold only the sky: one square root for all of them.
    const double sky = pixels > 0 ? electrons[0] : 0.0;
    const double skyDeviation = deviation(sky);
    const double top = static_cast<double>(sensor.maxAdu);
    image.adu.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const double mean = electrons[i];
        const double sd = mean == sky ? skyDeviation : deviation(mean);
        // With no noise at all the mean is taken exactly and no random number is drawn.
        const double value = sd > 0 ? mean + sd * noise.Normal() : mean;
        // Gain turns electrons into ADU, and the result is rounded and clipped to 0..maxAdu.
        image.adu[i] = static_cast<std::int32_t>(std::clamp(std::round(value * s.gain), 0.0, top));
    }
    // Set after clipping, so hot pixels read maxAdu whatever light fell on them.
    MarkHotPixels(sensor, s, image.adu);
    return image;
}

}  // namespace corvale::sim
