#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "starsift/engine/pixel_format.h"

namespace starsift::bench {

// A few frames of one format and size, each holding one Gaussian star near the centre at a
// slightly different sub-pixel position, over a noisy background.
struct BenchFrames {
    PixelFormat format = PixelFormat::Gray8;
    int width = 0;
    int height = 0;
    size_t inputBytes = 0;   // bytes of one input frame
    size_t outputBytes = 0;  // bytes of one BGRx output frame
    std::vector<std::vector<uint8_t>> frames;

    std::string Label() const;
};

BenchFrames MakeStarFrames(PixelFormat format, int width, int height, int count);

// Input bytes of one packed frame of |format| (planar formats include their chroma planes).
size_t FrameBytes(PixelFormat format, int width, int height);

}  // namespace starsift::bench
