#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "starsift/engine/pixel_format.h"
#include "starsift/measure/ser_samples.h"

namespace starsift::measure {

inline constexpr int kDefaultThreshold = 20;
inline constexpr float kDefaultFramesPerSecond = 30.0f;
inline constexpr int kDefaultSimulatedWidth = 640;
inline constexpr int kDefaultSimulatedHeight = 480;
inline constexpr int64_t kMaxSimulatedFrames = 100000000;

struct FrameSizeOption {
    int width = 0;
    int height = 0;
};

struct LockOption {
    int x = 0;
    int y = 0;
    int radius = 0;
};

// The command line of starsift-measure. Unset optionals keep the engine's own defaults.
struct MeasureOptions {
    bool help = false;
    std::string inputPath;  // SER file, or raw file with |format|
    std::optional<int64_t> simulateFrames;
    std::optional<PixelFormat> format;
    std::optional<FrameSizeOption> size;
    std::optional<ByteOrderChoice> byteOrder;

    std::optional<int> stack;
    std::optional<float> accept;
    int threshold = kDefaultThreshold;
    std::optional<uint32_t> modeFlags;
    std::optional<int> stackMode;  // 0 ... 4 as in StackingChoiceOf; replaces the word's choice
    std::optional<LockOption> lock;
    std::optional<float> fNumber;
    std::optional<float> obstruction;
    std::optional<float> pixelSize;
    std::optional<float> aperture;
    std::optional<float> wavelength;
    float framesPerSecond = kDefaultFramesPerSecond;
    uint32_t seed = 1;

    // Records of what the engine saw: the image files at one frame, the live view of another.
    std::optional<int64_t> dumpAt;
    std::optional<int64_t> renderFrame;
    std::string renderPath;
};

// Parses the arguments after the program name. Returns false with a one-line reason for
// unknown options, missing or malformed values, values out of range and inconsistent inputs.
bool ParseMeasureOptions(std::span<const std::string_view> args, MeasureOptions& options,
                         std::string& error);

std::string MeasureUsage();

}  // namespace starsift::measure
