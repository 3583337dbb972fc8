/*
 * Averages a ring of int32 star cut-outs into one float stack image. Stack gets a flux threshold
 * from SelectCut and keeps each written slot at or above it. For each kept slot it stores a pixel
 * pointer in acceptedSlots_ and adds its star position to running sums. AveragePlain or
 * AverageDrizzle then fill the stack and report peak and flux, and the gamma map is applied in
 * place. acceptedSlots_, sums_ and counts_ are scratch space that every call on one StarStacker
 * reuses.
 */
#include "star_stack.h"

#include <algorithm>
#include <cmath>

#include "mode_flags.h"

namespace starsift {

// Both curves leave 0 and 256 where they are. With gamma 1, 64 becomes 16 × 8 = 128; with gamma 2,
// 128 becomes 128 × 128 / 256 = 64. Any other gamma value returns s unchanged.
float ApplyGamma(float s, int gamma) {
    switch (gamma) {
        case 1:
            // An empty drizzle pixel is -1; it maps to 0 rather than to a NaN.
            return 16.0f * std::sqrt(std::max(s, 0.0f));
        case 2:
            return s * s / 256.0f;
        default:
            return s;
    }
}

// Takes the fractional part of v, scales it to fifths and subtracts the nearest whole fifth, which
// gives a value in [-0.5, 0.5) for non-negative v. Example: v = 12.37 gives 5 × 0.37 = 1.85, which
// rounds to 2, so the residual is -0.15.
float AlignmentResidual(float v) {
    const float fraction = v - static_cast<float>(static_cast<int>(v));
    return 5.0f * fraction - static_cast<float>(static_cast<int>(5.0f * fraction + 0.5f));
}

// Slots with null data still count towards the cut here, although Stack skips them afterwards.
float StarStacker::SelectCut(const std::array<CFrameImage, kMaxStackDepth>& ring,
                             const std::array<bool, kMaxStackDepth>& written, int n,
                             float acceptFraction) const {
    std::array<float, kMaxStackDepth> values{};
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (written[static_cast<size_t>(i)]) {
            values[static_cast<size_t>(count++)] = ring[static_cast<size_t>(i)].star.value;
        }
    }
    if (count == 0) {
        return 0.0f;
    }
    std::sort(values.begin(), values.begin() + count);
    double f = acceptFraction;
    if (f < 0.0 || f > 1.0) {
        f = 1.0;
    }
    // k is (count - 1)(1 - f) rounded to nearest. Example: 10 values with f = 0.7 give 9 × 0.3 +
    // 0.5 = 3.2, so k = 3 and the fourth-smallest flux is the cut; ties at the cut all pass. f = 0
    // keeps only the brightest slot, and f outside [0, 1] keeps every slot.
    int k = static_cast<int>((count - 1) * (1.0 - f) + 0.5);
    k = std::clamp(k, 0, count - 1);
    return values[static_cast<size_t>(k)];
}

StackSummary StarStacker::Stack(const std::array<CFrameImage, kMaxStackDepth>& ring,
                                const std::array<bool, kMaxStackDepth>& written, int n,
                                float acceptFraction, uint32_t modeFlags, CFrameImage& stack) {
    // Clamping n keeps summary.accepted within the size of acceptedSlots_.
    n = std::clamp(n, 0, kMaxStackDepth);
    StackSummary summary;
    summary.cut = SelectCut(ring, written, n, acceptFraction);

    bool saturated = false;
    double sumX = 0.0;
    double sumY = 0.0;
    double residualX = 0.0;
    double residualY = 0.0;
    int positions = 0;
    for (int i = 0; i < n; ++i) {
        const CFrameImage& slot = ring[static_cast<size_t>(i)];
        if (!written[static_cast<size_t>(i)] || slot.data == nullptr ||
            slot.star.value < summary.cut) {
            continue;
        }
        // Position and acceptance are decided separately. A found star joins the mean position
        // even when x is negative, and a slot with x >= 0 is averaged whether or not its star was
        // found, so positions and accepted can differ.
        if (slot.star.found) {
            sumX += slot.star.x;
            sumY += slot.star.y;
            residualX += AlignmentResidual(slot.star.x);
            residualY += AlignmentResidual(slot.star.y);
            ++positions;
        }
        if (slot.star.x >= 0.0f) {
            acceptedSlots_[static_cast<size_t>(summary.accepted++)] = slot.Pixels<int32_t>();
            saturated = saturated || slot.star.saturated;
        }
    }

    double peak = 0.0;
    double flux = 0.0;
    if ((modeFlags & ModeFlags::Drizzle) != 0) {
        AverageDrizzle(summary.accepted, stack, peak, flux);
    } else {
        AveragePlain(summary.accepted, stack, peak, flux);
    }
    // Gamma runs after peak and flux have been measured, so both stay on the linear scale.
    const int gamma = GammaOf(modeFlags);
    if (gamma != 0) {
        float* pixels = stack.Pixels<float>();
        for (int i = 0; i < kStackPixels; ++i) {
            pixels[i] = ApplyGamma(pixels[i], gamma);
        }
    }

    stack.peak = static_cast<float>(peak);
    // A star is published only when both counts are non-zero. Otherwise it reads (-1, -1) with
    // zero flux, and the alignment fields keep their default of 0.
    if (summary.accepted > 0 && positions > 0) {
        stack.star.Set(static_cast<float>(sumX / positions), static_cast<float>(sumY / positions),
                       static_cast<float>(flux));
        stack.star.found = true;
        summary.alignmentX = static_cast<float>(residualX / positions);
        summary.alignmentY = static_cast<float>(residualY / positions);
    } else {
        stack.star.Set(-1.0f, -1.0f, 0.0f);
        stack.star.found = false;
    }
    stack.star.saturated = saturated;
    return summary;
}

// Sums each pixel over the accepted slots in int32 and divides by the slot count. With no slot
// accepted the divisor is 1, so every pixel, the peak and the flux are 0. Example: 10, 12 and 14
// at one pixel give 12.
void StarStacker::AveragePlain(int accepted, CFrameImage& stack, double& peak, double& flux) {
    sums_.fill(0);
    for (int s = 0; s < accepted; ++s) {
        const int32_t* slot = acceptedSlots_[static_cast<size_t>(s)];
        for (int i = 0; i < kStackPixels; ++i) {
            sums_[static_cast<size_t>(i)] += slot[i];
        }
    }
    const float divisor = accepted > 0 ? static_cast<float>(accepted) : 1.0f;
    float* pixels = stack.Pixels<float>();
    float largest = 0.0f;
    double total = 0.0;
    for (int i = 0; i < kStackPixels; ++i) {
        const float s = static_cast<float>(sums_[static_cast<size_t>(i)]) / divisor;
        pixels[i] = s;
        largest = std::max(largest, s);
        total += s;
    }
    peak = largest;
    flux = total;
}

void StarStacker::AverageDrizzle(int accepted, CFrameImage& stack, double& peak, double& flux) {
    sums_.fill(0);
    counts_.fill(0);
    for (int s = 0; s < accepted; ++s) {
        const int32_t* slot = acceptedSlots_[static_cast<size_t>(s)];
        for (int i = 0; i < kStackPixels; ++i) {
            // Values of -1 or below mark an empty pixel, so a pixel is averaged only over the
            // slots that cover it; a pixel that no slot covers becomes -1 below.
            if (slot[i] > -1) {
                sums_[static_cast<size_t>(i)] += slot[i];
                ++counts_[static_cast<size_t>(i)];
            }
        }
    }
    float* pixels = stack.Pixels<float>();
    for (int i = 0; i < kStackPixels; ++i) {
        const int32_t count = counts_[static_cast<size_t>(i)];
        pixels[i] = count > 0 ? static_cast<float>(sums_[static_cast<size_t>(i)]) /
                                    static_cast<float>(count)
                              : -1.0f;
    }
    float largest = 0.0f;
    double total = 0.0;
    // The loop skips the first and last kStackSide + 1 pixels, so those keep any -1 and count
    // towards neither peak nor flux. Gaps are filled in index order, so a pixel filled earlier
    // already serves as a neighbour for the pixels after it.
    for (int i = kStackSide + 1; i < kStackPixels - kStackSide - 1; ++i) {
        if (pixels[i] < 0.0f) {
            float sum = 0.0f;
            int used = 0;
            for (const float neighbour :
                 {pixels[i - 1], pixels[i + 1], pixels[i - kStackSide], pixels[i + kStackSide]}) {
                // Only positive neighbours count. Example: neighbours 20, -1, 30 and 0 give (20 +
                // 30) / 2 = 25; with no positive neighbour the pixel becomes 0.
                if (neighbour > 0.0f) {
                    sum += neighbour;
                    ++used;
                }
            }
            pixels[i] = used > 0 ? sum / static_cast<float>(used) : 0.0f;
        }
        largest = std::max(largest, pixels[i]);
        total += pixels[i];
    }
    peak = largest;
    flux = total;
}

}  // namespace starsift
