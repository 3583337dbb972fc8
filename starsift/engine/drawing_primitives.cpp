/*
 * Clipped drawing on a 4-byte-per-pixel image. PutPixel and FillSpan hold the bounds checks that
 * the other routines rely on, while HorizontalRun and VerticalRun paint from the image's pen and
 * move it. Line draws thick Bresenham lines in bottom-up coordinates, and Square fills a block
 * shifted inside the image.
 */
#include "drawing_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace starsift {
namespace {

// The output buffer is borrowed from the video framework and need not be word aligned.
inline void Store(uint8_t* pixel, uint32_t colour) {
    std::memcpy(pixel, &colour, 4);
}

// No bounds check here; every caller checks the column and line first.
inline uint8_t* PixelAt(CFrameImage& image, int column, int line) {
    return image.data + (static_cast<size_t>(line) * static_cast<size_t>(image.width) +
                         static_cast<size_t>(column)) *
                            4;
}

}  // namespace

int TruncToInt(double value) {
    // Only NaN differs from itself; clamping before the cast keeps out-of-range values from
    // reaching the undefined double-to-int conversion.
    if (!(value == value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(value, -1e9, 1e9));
}

void PutPixel(CFrameImage& image, int column, int line, uint32_t colour) {
    if (image.data == nullptr || column < 0 || line < 0 || column >= image.width ||
        line >= image.height) {
        return;
    }
    Store(PixelAt(image, column, line), colour);
}

void FillSpan(CFrameImage& image, int column, int line, int width, uint32_t colour) {
    if (image.data == nullptr || line < 0 || line >= image.height || width <= 0) {
        return;
    }
    // Worked in long long so that column + width cannot overflow int near its limits.
    const long long first = std::max(0, column);
    const long long last = std::min<long long>(static_cast<long long>(column) + width,
                                               static_cast<long long>(image.width));
    if (first >= last) {
        return;
    }
    uint8_t* pixel = PixelAt(image, static_cast<int>(first), line);
    for (long long x = first; x < last; ++x, pixel += 4) {
        Store(pixel, colour);
    }
}

void HorizontalRun(CFrameImage& image, int n) {
    const int limit = image.width - 1;  // one past the last column a run may paint
    // On a 640-wide image with the pen at 630 and n = 20, the end is min(650, 639) = 639, so 9
    // pixels (columns 630 .. 638) are painted and the pen moves to 639.
    const long long end = std::min<long long>(static_cast<long long>(image.penX) + n, limit);
    const int painted = static_cast<int>(std::max<long long>(0, end - image.penX));
    FillSpan(image, image.penX, image.penY - 1, painted, image.penColour);
    image.penX += painted;
}

void VerticalRun(CFrameImage& image, int y1) {
    const int target = std::clamp(y1, 0, std::max(0, image.height - 1));
    const int step = target >= image.penY ? 1 : -1;
    for (int y = image.penY; y != target; y += step) {
        PutPixel(image, image.penX, y - 1, image.penColour);
    }
    image.penY = target;
}

void Line(CFrameImage& image, int x0, int y0, int x1, int y1, int t, uint32_t colour) {
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0;
    const int dy = std::abs(y1 - y0);
    const int yStep = y0 < y1 ? 1 : -1;
    const int thickness = std::max(1, t);
    // The error starts at half of dx, so the minor coordinate steps near the middle of each run
    // rather than at its start.
    int error = dx / 2;
    int y = y0;
    const int bottom = image.height - 1;
    for (int x = x0; x <= x1; ++x) {
        const int column = steep ? y : x;
        const int row = steep ? x : y;
        for (int k = 0; k < thickness; ++k) {
            if (steep) {
                // For steep lines the axes were swapped, so column comes from y and the thickness
                // runs across columns.
                PutPixel(image, column + k, bottom - row, colour);
            } else {
                PutPixel(image, column, bottom - (row + k), colour);
            }
        }
        error -= dy;
        if (error < 0) {
            y += yStep;
            error += dx;
        }
    }
}

void Square(CFrameImage& image, int x, int y, int size, uint32_t colour) {
    // Centred at x = 638 on a 640-wide image with size 5, left = clamp(636, 0, 634) = 634, filling
    // columns 634 .. 638 and leaving the last column unpainted.
    if (size <= 0 || image.width - size - 1 < 0 || image.height - size - 1 < 0) {
        return;
    }
    const int left = std::clamp(x - size / 2, 0, image.width - size - 1);
    const int top = std::clamp(y - size / 2, 0, image.height - size - 1);
    for (int line = top; line < top + size; ++line) {
        FillSpan(image, left, line, size, colour);
    }
}

}  // namespace starsift
