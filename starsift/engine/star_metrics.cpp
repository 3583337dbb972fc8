/*
 * Measures the star in a float stack image. StackStats sums the light more than two background
 * deviations above the mean; ProfileFwhm averages pixels in concentric rings from a precomputed
 * RadialRings table and reads the radius at half height; ExtentRadius walks four axis rays from a
 * fixed centre until the values stay below the threshold; GaussFwhm takes weighted second moments
 * inside a circle and shifts the stack's star position by the weighted centroid. ExtentRadius and
 * GaussFwhm read the stack's threshold and background mean, so those fields must be set first.
 */
#include "star_metrics.h"

#include <algorithm>
#include <cmath>

#include "background_stats.h"
#include "star_cutout.h"

namespace starsift {
namespace {

// ExtentRadius scans from here; it only bounds the Gaussian window, so the half-pixel
// difference to the cut-out centre does not matter.
constexpr int kExtentCentre = 80;

}  // namespace

RadialRings::RadialRings() {
    for (int row = 0; row < kStackSide; ++row) {
        for (int column = 0; column < kStackSide; ++column) {
            const double dy = kStackCentre - row;
            const double dx = kStackCentre - column;
            // A pixel at distance d goes to ring floor(d + 0.749): d = 0 gives ring 0, d = 1 ring
            // 1, d = 1.3 ring 2. Rings from kRingCount up are marked -1 and counted nowhere.
            const int ring = static_cast<int>(std::sqrt(dy * dy + dx * dx) + 0.25 + 0.499);
            const size_t index = static_cast<size_t>(row * kStackSide + column);
            if (ring < kRingCount) {
                ringOf_[index] = static_cast<int8_t>(ring);
                ++count_[static_cast<size_t>(ring)];
            } else {
                ringOf_[index] = -1;
            }
        }
    }
}

void StackStats(CFrameImage& stack, int starThresh) {
    BorderStats(stack);
    SetThreshold(stack, starThresh);
    const float* pixels = stack.Pixels<float>();
    const double mean = stack.bkgMean;
    // Pixels more than two background deviations above the mean count as signal; the flux sums
    // their excess over the mean.
    const double level = mean + 2.0 * stack.bkgSd;
    float peak = 0.0f;
    double flux = 0.0;
    int count = 0;
    for (int i = 0; i < stack.pixelCount; ++i) {
        const float v = pixels[i];
        peak = std::max(peak, v);
        if (v > level) {
            flux += v - mean;
            ++count;
        }
    }
    StarRecord& star = stack.star;
    stack.peak = peak;
    star.value = static_cast<float>(flux);
    // Noise grows with the square root of the signal pixel count: bkgSd 2 with 25 pixels gives 10.
    // The snr is 0 when noise is at most 0.1, including when there are no signal pixels.
    star.noise = stack.bkgSd * std::sqrt(static_cast<float>(count));
    star.snr = std::fabs(star.noise) > 0.1f ? star.value / star.noise : 0.0f;
    star.signalPixels = count;
    // One camera pixel covers 25 stack pixels.
    star.value *= 0.04f;
    star.noise *= 0.04f;
}

float ProfileFwhm(const CFrameImage& image, const RadialRings& rings, float& background,
                  bool useGivenBackground, RadialProfile& profile) {
    std::array<double, kRingCount> sums{};
    const float* pixels = image.Pixels<float>();
    for (int i = 0; i < kStackPixels; ++i) {
        const int ring = rings.RingOf(i);
        if (ring >= 0) {
            // Pixels are clamped to [0, 255] before averaging.
            sums[static_cast<size_t>(ring)] += std::clamp(pixels[i], 0.0f, 255.0f);
        }
    }
    for (int r = 0; r < kRingCount; ++r) {
        const int count = rings.Count(r);
        // A ring with no pixels contributes 0 to the profile.
        profile[static_cast<size_t>(r)] =
            count > 0 ? static_cast<float>(sums[static_cast<size_t>(r)] / count) : 0.0f;
    }
    const auto first = profile.begin();
    // Extremes come from rings 0 to 75 only; a maximum below 0.1 is treated as an empty image.
    const float maximum = *std::max_element(first, first + 76);
    const float minimum = *std::min_element(first, first + 76);
    if (maximum < 0.1f) {
        return 0.0f;
    }
    if (!useGivenBackground) {
        background = minimum;
    }
    // With the background at the minimum this is the midpoint: maximum 200, minimum 10 gives 105.
    const float half = (maximum - minimum) / 2.0f + background;
    if (profile[76] > half) {
        return kOverWideFwhm;
    }
    float radius = 0.0f;
    // Walks inward to the outermost ring above half and interpolates linearly toward ring r + 1: p
    // = 10, q = 4, half = 7 at r = 5 gives radius 5.5 and FWHM 11. If no ring qualifies, the
    // result is 0.
    for (int r = 76; r >= 0; --r) {
        const float p = profile[static_cast<size_t>(r)];
        if (p > half) {
            const float q = profile[static_cast<size_t>(r + 1)];
            radius =
                p == q ? static_cast<float>(r) : static_cast<float>(r + 1) - (half - q) / (p - q);
            break;
        }
    }
    return 2.0f * radius;
}

int ExtentRadius(const CFrameImage& stack, int run) {
    const float* pixels = stack.Pixels<float>();
    // A 160 x 160 stack gives 79 steps per direction.
    const int steps = std::min(stack.width, stack.height) / 2 - 1;
    const int directions[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    int reached = 0;
    for (const auto& direction : directions) {
        int below = 0;
        int i = 0;
        for (; i < steps; ++i) {
            const int column = kExtentCentre + direction[0] * i;
            const int row = kExtentCentre + direction[1] * i;
            const float v = pixels[row * stack.width + column];
            // Counts consecutive pixels below the threshold; any pixel at or above it resets the
            // run.
            below = v < stack.threshold ? below + 1 : 0;
            if (below >= run) {
                break;
            }
        }
        reached = std::max(reached, i);
    }
    // i is where the run completed, for example 6 when pixels 5 and 6 are below with run 2; the
    // largest of the four directions, less 2, is returned (6 gives 4).
    return reached > 2 ? reached - 2 : reached;
}

float GaussFwhm(CFrameImage& stack, int radius, int factor, float alignmentX, float alignmentY) {
    const float* pixels = stack.Pixels<float>();
    const double mean = stack.bkgMean;
    // The squared radius is held in long long so the comparison with dx^2 + dy^2 cannot overflow.
    const long long r2 = static_cast<long long>(radius) * radius;
    double sw = 0.0;
    double swx = 0.0;
    double swy = 0.0;
    double swxx = 0.0;
    double swyy = 0.0;
    int used = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
        const int row = kStackCentre + dy;
        if (row < 0 || row >= stack.height) {
            continue;
        }
        for (int dx = -radius; dx <= radius; ++dx) {
            const int column = kStackCentre + dx;
            if (column < 0 || column >= stack.width ||
                static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy > r2) {
                continue;
            }
            // Weights are the excess over the background mean; pixels below the mean weigh 0.
            const double w = std::max(0.0, pixels[row * stack.width + column] - mean);
            sw += w;
            swx += w * dx;
            swy += w * dy;
            swxx += w * dx * dx;
            swyy += w * dy * dy;
            ++used;
        }
    }
    // With no usable weight, 0 is returned and the star position is left unchanged.
    if (used == 0 || sw < 1.0) {
        return 0.0f;
    }
    // Weighted variance as sum(w x^2)/sum(w) - (sum(w x)/sum(w))^2, clamped at 0 against rounding.
    const double varianceX = std::max(0.0, (sw * swxx - swx * swx) / (sw * sw));
    const double varianceY = std::max(0.0, (sw * swyy - swy * swy) / (sw * sw));
    // The fifth-pixel alignment residual is already part of the mean frame position; adding
    // it again would put a sawtooth of up to 0.1 pixel on every published position.
    stack.star.x += static_cast<float>((swx / sw - alignmentX) / factor);
    // Offsets in stack pixels become camera pixels through factor: a centroid dy of 2.5 with
    // alignment 0.5 and factor 5 moves y by 0.4.
    stack.star.y += static_cast<float>((swy / sw - alignmentY) / factor);
    // The mean of the x and y sigmas times 2.3548, the Gaussian sigma-to-FWHM ratio: sigmas of 2
    // give 4.71.
    return static_cast<float>(2.3548 * (std::sqrt(varianceX) + std::sqrt(varianceY)) / 2.0);
}

}  // namespace starsift
