#pragma once

#include "frame_image.h"

namespace starsift {

// Reads the gray sample of every source pixel into the gray byte image. Source rows are
// sourceStride bytes apart (width * step when packed). The gray image keeps the row order.
void ConvertToGray(const CFrameImage& source, int sourceStride, CFrameImage& gray);

// Every gray value g becomes the four bytes g, g, g, g of the 32-bit output.
void ConvertGrayToRgb32(const CFrameImage& gray, CFrameImage& dest);

// Every byte v becomes 255 - v.
void InvertGray(CFrameImage& gray);

}  // namespace starsift
