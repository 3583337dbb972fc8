#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "starsift/measure/frame_source.h"

namespace starsift::measure {

// Bytes of one |width| x |height| frame of |format| as stored back to back in a raw file:
// chroma planes and YUY2 pairs round odd sizes up. 0 for sizes outside 1 ... kMaxFrameSide.
uint64_t RawFrameBytes(PixelFormat format, int width, int height);

// Bytes per row of the first plane when it is not width x bytes-per-pixel (odd-width YUY2);
// 0 otherwise.
int RawFrameStride(PixelFormat format, int width);

// Opens a file of back-to-back raw frames. Fails with a one-line reason when the file is
// missing, empty, or shorter than one frame. A partial last frame is reported as Truncated
// after the complete frames.
std::unique_ptr<FrameSource> OpenRawSource(const std::filesystem::path& path, PixelFormat format,
                                           int width, int height, std::string& error);

}  // namespace starsift::measure
