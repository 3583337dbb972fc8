/*
 * Builds one ring slot of the stack from a gray frame. The 40 x 40 camera pixels around the
 * frame's star are written into the integer slot as 5 x 5 blocks, shifted by the star's sub-pixel
 * fraction. The slot then takes the star record and its own border statistics.
 */
#include "star_cutout.h"

#include <algorithm>

#include "background_stats.h"

namespace starsift {

void CutOut(const CFrameImage& gray, CFrameImage& slot) {
    const StarRecord& star = gray.star;
    const int ix = static_cast<int>(star.x);
    const int iy = static_cast<int>(star.y);
    const float fx = star.x - static_cast<float>(ix);
    const float fy = star.y - static_cast<float>(iy);
    // Each offset moves the block grid back by the rounded fraction times 5, plus 3. For fy = 0.2,
    // 5 × 0.2 + 0.5 truncates to 1, so oy = -4. Row iy's block then starts at stack row 5 × 16 - 4
    // = 76 and its middle row is 78; the star, 0.2 camera pixels (1 stack row) further on, falls
    // on 79.
    const int ox = -static_cast<int>(kMagnification * fx + 0.5f) - 3;
    const int oy = -static_cast<int>(kMagnification * fy + 0.5f) - 3;
    const int side = slot.width;
    int32_t* out = slot.Pixels<int32_t>();

    int peak = 0;
    bool saturated = false;
    // Rows and columns are clamped to the frame and each block to the slot side, since 40
    // magnified pixels span 200 stack pixels. Peak and saturation still count every window pixel,
    // clipped or not.
    const int row0 = std::max(iy - 19, 0);
    const int row1 = std::min(iy + 20, gray.height - 1);
    const int column0 = std::max(ix - 19, 0);
    const int column1 = std::min(ix + 20, gray.width - 1);
    for (int row = row0; row <= row1; ++row) {
        const uint8_t* line =
            gray.data + static_cast<size_t>(row) * static_cast<size_t>(gray.width);
        const int top = kMagnification * (row - iy + 16) + oy;
        const int blockRow0 = std::max(top, 0);
        const int blockRow1 = std::min(top + kMagnification, side);
        for (int column = column0; column <= column1; ++column) {
            const int v = line[column];
            peak = std::max(peak, v);
            saturated = saturated || v > kSaturationLevel;
            const int left = kMagnification * (column - ix + 16) + ox;
            const int blockColumn0 = std::max(left, 0);
            const int blockColumn1 = std::min(left + kMagnification, side);
            for (int r = blockRow0; r < blockRow1; ++r) {
                int32_t* dst = out + static_cast<size_t>(r) * static_cast<size_t>(side);
                for (int c = blockColumn0; c < blockColumn1; ++c) {
                    dst[c] = v;
                }
            }
        }
    }
    slot.peak = static_cast<float>(peak);
    slot.star.Set(star.x, star.y, star.value);
    slot.star.found = star.found;
    slot.star.signalPixels = star.signalPixels;
    slot.star.saturated = saturated;
    BorderStats(slot);
}

}  // namespace starsift
