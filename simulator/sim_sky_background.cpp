/*
 * Makes an empty sky by drawing a pool of noisy 8-bit pixels once and copying each frame row from
 * a random offset in that pool. Each pool pixel is shot noise drawn by inverting a cumulative
 * Poisson table, or the flat level when photon noise is off. Gaussian read noise is added, and the
 * result is rounded and clipped to between 0 and the saturation, which is itself capped at 255.
 * The pool's mean and deviation are recorded. Fill takes the row offsets from the caller's random
 * source.
 */
#include "simulator/sim_sky_background.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvale::sim {

namespace {

// 2^18 pixels; the constructor adds one row width so that every start offset up to this count
// still has a full row after it.
constexpr std::size_t kPoolPixels = std::size_t{1} << 18;

// Cumulative Poisson probabilities of 0, 1, 2, ... up to far into the upper tail.
std::vector<double> PoissonTable(double mean) {
    std::vector<double> cumulative;
    // The negated test also catches NaN; an empty table makes every draw 0.
    if (!(mean > 0)) {
        return cumulative;
    }
    // The table runs to mean + 12·sqrt(mean) + 12, for example 232 for a mean of 100. Terms are
    // built in logs, so mean^k and k! never overflow.
    const int last = static_cast<int>(std::ceil(mean + 12 * std::sqrt(mean) + 12));
    double logTerm = -mean;  // log of P(0)
    double sum = 0;
    for (int k = 0; k <= last; ++k) {
        if (k > 0) {
            logTerm += std::log(mean) - std::log(static_cast<double>(k));
        }
        sum += std::exp(logTerm);
        cumulative.push_back(sum);
    }
    return cumulative;
}

// One draw from the table: a single uniform number per pixel.
double DrawFromTable(const std::vector<double>& cumulative, SimRandom& random) {
    // The draw is the index of the first cumulative value above the uniform number; a number past
    // the last entry gives the table size.
    const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), random.Uniform());
    return static_cast<double>(it - cumulative.begin());
}

}  // namespace

SimSkyBackground::SimSkyBackground(int width, double level, double readNoise, bool photonNoise,
                                   double saturation, SimRandom& random) {
    const std::size_t size = kPoolPixels + static_cast<std::size_t>(std::max(width, 1));
    pool_.resize(size);
    const std::vector<double> table = photonNoise ? PoissonTable(level) : std::vector<double>{};
    double sum = 0;
    double sumSq = 0;
    for (std::uint8_t& pixel : pool_) {
        const double sky = photonNoise ? DrawFromTable(table, random) : level;
        const double value = std::clamp(std::round(sky + readNoise * random.Normal()), 0.0,
                                        std::clamp(saturation, 0.0, 255.0));
        pixel = static_cast<std::uint8_t>(value);
        sum += value;
        sumSq += value * value;
    }
    const double n = static_cast<double>(size);
    mean_ = sum / n;
    // The max() guards against a slightly negative variance caused by rounding.
    deviation_ = std::sqrt(std::max(0.0, sumSq / n - mean_ * mean_));
}

void SimSkyBackground::Fill(std::span<std::uint8_t> gray, int width, int height,
                            SimRandom& random) const {
    const auto rowBytes = static_cast<std::size_t>(width);
    // Example with a constructor width of 640: the pool holds 262784 pixels, so 640-pixel rows
    // have 262145 starts, and the last start ends exactly at the pool's end. `gray` must hold
    // width*height bytes.
    const std::size_t places = pool_.size() - rowBytes + 1;
    for (int row = 0; row < height; ++row) {
        const std::size_t start = static_cast<std::size_t>(random.Below(places));
        std::memcpy(gray.data() + static_cast<std::size_t>(row) * rowBytes, pool_.data() + start,
                    rowBytes);
    }
}

}  // namespace corvale::sim
