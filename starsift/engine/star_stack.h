#pragma once

#include <array>

#include "engine_parameters.h"
#include "frame_image.h"

namespace starsift {

inline constexpr int kStackSide = 160;
inline constexpr int kStackPixels = kStackSide * kStackSide;

struct StackSummary {
    int accepted = 0;  // slots averaged
    float cut = 0.0f;  // flux at the acceptance cut
    // Mean offset, in stack pixels, of the averaged stars from the cut-out centre: the part of
    // each star's sub-pixel position that the fifth-pixel alignment could not absorb.
    float alignmentX = 0.0f;
    float alignmentY = 0.0f;
};

// Offset of a star at camera coordinate v from the cut-out centre after alignment.
float AlignmentResidual(float v);

// Keeps the best fraction of the first n ring slots by flux and averages them into the float
// stack (plain or drizzle, then the gamma map). Slots never written since the ring was
// (re)created take no part. The stack's star gets the mean position of the accepted frames,
// or (-1, -1) when none was accepted.
class StarStacker {
public:
    StackSummary Stack(const std::array<CFrameImage, kMaxStackDepth>& ring,
                       const std::array<bool, kMaxStackDepth>& written, int n, float acceptFraction,
                       uint32_t modeFlags, CFrameImage& stack);

private:
    float SelectCut(const std::array<CFrameImage, kMaxStackDepth>& ring,
                    const std::array<bool, kMaxStackDepth>& written, int n,
                    float acceptFraction) const;
    void AveragePlain(int accepted, CFrameImage& stack, double& peak, double& flux);
    void AverageDrizzle(int accepted, CFrameImage& stack, double& peak, double& flux);

    std::array<const int32_t*, kMaxStackDepth> acceptedSlots_{};
    std::array<int32_t, kStackPixels> sums_{};
    std::array<int32_t, kStackPixels> counts_{};
};

// The gamma map of the stack: linear, 16 * sqrt(s) or s^2 / 256.
float ApplyGamma(float s, int gamma);

}  // namespace starsift
