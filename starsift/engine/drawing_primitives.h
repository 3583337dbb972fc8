#pragma once

#include <cstdint>

#include "frame_image.h"

namespace starsift {

// Drawing on the 32-bit output image (top-down rows, 0xAARRGGBB written whole, blue first).
// Pictures are addressed as (column, line) with line 0 at the top. Every primitive clips to
// the image, so nothing is written outside it whatever the coordinates.

// Paints one picture pixel; outside the image nothing happens.
void PutPixel(CFrameImage& image, int column, int line, uint32_t colour);

// Fills columns [column, column + width) of one picture line, clipped.
void FillSpan(CFrameImage& image, int column, int line, int width, uint32_t colour);

// The pen (penColour, penX, penY) of the image: pen position (x, y) paints picture pixel
// (x, y - 1).

// Paints n pixels from the pen to the right, the last at column width - 2 at the latest;
// the pen moves right by the painted count.
void HorizontalRun(CFrameImage& image, int n);

// Paints from the pen towards line y1 (clamped to 0 .. height - 1), y1 itself excluded; the
// pen ends at y1.
void VerticalRun(CFrameImage& image, int y1);

// Bresenham line between (x0, y0) and (x1, y1) given as (column, bottom-up row): row r is
// picture line height - 1 - r. Both ends are drawn; each point is a run of t pixels across
// the line (to the right for steep lines, upwards otherwise).
void Line(CFrameImage& image, int x0, int y0, int x1, int y1, int t, uint32_t colour);

// Fills size x size picture pixels centred on (x, y), moved inside the image; nothing is
// drawn when the image cannot hold the square with a pixel to spare.
void Square(CFrameImage& image, int x, int y, int size, uint32_t colour);

// Float to int by truncation towards zero, clamped to +-1e9 first (NaN gives 0), so that no
// value from a measurement can overflow the conversion.
int TruncToInt(double value);

}  // namespace starsift
