/*
 * Builds synthetic benchmark frames. RenderGray draws one noisy Gaussian star as an 8-bit
 * luminance image. Pack lays that luminance out in the byte layout of a pixel format.
 * MakeStarFrames repeats this for several frames, with the star shifted slightly each time.
 * FrameBytes gives the packed size of one frame and also sizes Pack's buffer, so the two must
 * agree on layout. Every frame uses a fixed seed, so each run sees identical pixels.
 */
#include "bench_frames.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace starsift::bench {
namespace {

constexpr double kBackground = 12.0;
constexpr double kPeak = 160.0;
constexpr double kSigma = 1.6;

// Each pixel is the background, plus the Gaussian at squared distance r2, plus noise with standard
// deviation 2, then rounded and clamped to 0..255. With sigma 1.6, the centre pixel gets about 12
// + 160 = 172 and a pixel 1.6 px away gets about 12 + 97 = 109.
std::vector<uint8_t> RenderGray(int width, int height, double cx, double cy, uint32_t seed) {
    std::minstd_rand random(seed);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<uint8_t> gray(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            const double value =
                kBackground + kPeak * std::exp(-r2 / (2.0 * kSigma * kSigma)) + noise(random);
            gray[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return gray;
}

std::vector<uint8_t> Pack(PixelFormat format, int width, int height,
                          const std::vector<uint8_t>& gray) {
    // Bytes not written below keep 128, which leaves chroma neutral and the fourth byte of each
    // BGRx pixel at 128.
    std::vector<uint8_t> frame(FrameBytes(format, width, height), 128);
    const size_t pixels = gray.size();
    switch (format) {
        case PixelFormat::Gray8:
            return gray;
        case PixelFormat::Yuy2:
            for (size_t i = 0; i < pixels; ++i) {
                frame[2 * i] = gray[i];
            }
            break;
        case PixelFormat::Bgr:
        case PixelFormat::Bgrx: {
            const size_t step = format == PixelFormat::Bgr ? 3 : 4;
            for (size_t i = 0; i < pixels; ++i) {
                std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(step * i), 3, gray[i]);
            }
            break;
        }
        case PixelFormat::I420:
        case PixelFormat::Yv12:
        case PixelFormat::Yvu9:
            // Planar layouts start with the full luma plane, and the chroma planes after it stay
            // at 128.
            std::copy(gray.begin(), gray.end(), frame.begin());
            break;
    }
    return frame;
}

}  // namespace

std::string BenchFrames::Label() const {
    return std::string(PixelFormatName(format)) + "_" + std::to_string(width) + "x" +
           std::to_string(height);
}

size_t FrameBytes(PixelFormat format, int width, int height) {
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    switch (format) {
        case PixelFormat::Gray8:
            return w * h;
        case PixelFormat::Yuy2:
            // Width rounds up to even, at two bytes per pixel, so 640 x 480 gives 320 * 4 * 480 =
            // 614400.
            return (w + 1) / 2 * 4 * h;
        case PixelFormat::Bgr:
            return w * h * 3;
        case PixelFormat::Bgrx:
            return w * h * 4;
        case PixelFormat::I420:
        case PixelFormat::Yv12:
            // A full luma plane plus two chroma planes at half size in each direction, so 640 x
            // 480 gives 307200 + 2 * 320 * 240 = 460800.
            return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        case PixelFormat::Yvu9:
            // Chroma planes are a quarter size in each direction, so 640 x 480 gives 307200 + 2 *
            // 160 * 120 = 345600.
            return w * h + 2 * ((w + 3) / 4) * ((h + 3) / 4);
    }
    return 0;
}

BenchFrames MakeStarFrames(PixelFormat format, int width, int height, int count) {
    BenchFrames frames;
    frames.format = format;
    frames.width = width;
    frames.height = height;
    frames.inputBytes = FrameBytes(format, width, height);
    frames.outputBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    for (int i = 0; i < count; ++i) {
        // Sub-pixel wander of a guided star.
        const double cx = width / 2.0 + 0.37 * i - 0.5;
        const double cy = height / 2.0 - 0.29 * i + 0.25;
        frames.frames.push_back(
            Pack(format, width, height, RenderGray(width, height, cx, cy, 17u + i)));
    }
    return frames;
}

}  // namespace starsift::bench
