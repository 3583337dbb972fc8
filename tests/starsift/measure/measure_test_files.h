/*
 * Helpers that the measure tool tests use to build input files: a temporary folder, byte writers,
 * a mono SER header and a synthetic Gaussian star. GaussianStar produces doubles on an 8-bit
 * scale. ToGray8 rounds and clamps them to bytes, and ToSamples16 scales them to a chosen bit
 * depth in either byte order. WriteBytes then stores the bytes, usually after an encoded SER
 * header.
 */
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "starsift/measure/ser_header.h"

namespace starsift::measure::testing {

// A fresh folder under the system temporary directory, removed with its content.
class TempFolder {
public:
    // mkdtemp replaces the XXXXXX in place within the buffer. If it fails, path_ stays empty and
    // the destructor's remove_all, using an error code, does not throw.
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "starsift-measure-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    // trunc replaces any earlier content of the file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string AsBytes(const std::vector<uint8_t>& data) {
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

// Only size, depth, frame count and the three text fields are set; every other header field keeps
// its default, including colorId.
inline SerHeader MonoHeader(int width, int height, int depth, int frames) {
    SerHeader header;
    header.width = width;
    header.height = height;
    header.pixelDepth = depth;
    header.frameCount = frames;
    header.observer = "tester";
    header.instrument = "mono camera";
    header.telescope = "refractor";
    return header;
}

// Samples of a Gaussian star of peak |amplitude| over |background|, pixel centres at whole
// numbers, with a little deterministic noise.
inline std::vector<double> GaussianStar(int width, int height, double cx, double cy, double sigma,
                                        double background, double amplitude, uint32_t seed) {
    // minstd_rand with a fixed seed, so a given seed always gives the same noise, uniform in -1.5
    // to 1.5.
    std::minstd_rand random(seed);
    std::uniform_real_distribution<double> noise(-1.5, 1.5);
    std::vector<double> samples(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres lie at whole numbers, so a centre of 100.3 puts the peak between
            // pixels 100 and 101, nearer to 100.
            const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            samples[static_cast<size_t>(y) * width + x] =
                background + amplitude * std::exp(-r2 / (2.0 * sigma * sigma)) + noise(random);
        }
    }
    return samples;
}

inline std::vector<uint8_t> ToGray8(const std::vector<double>& samples) {
    std::vector<uint8_t> bytes(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Rounds to the nearest integer and clamps to the byte range: 172.4 becomes 172 and -1.2
        // becomes 0.
        bytes[i] = static_cast<uint8_t>(std::clamp(std::lround(samples[i]), 0L, 255L));
    }
    return bytes;
}

// 16-bit samples of |depth| significant bits holding |samples| (8-bit scale) shifted up.
inline std::vector<uint8_t> ToSamples16(const std::vector<double>& samples, int depth,
                                        bool bigEndian) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    // The scale is 2^(depth - 8). For depth 12 it is 16 and the largest value is 4095, so a sample
    // of 172 becomes 2752.
    const double scale = std::ldexp(1.0, depth - 8);
    const long maxValue = (1L << depth) - 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto value =
            static_cast<uint16_t>(std::clamp(std::lround(samples[i] * scale), 0L, maxValue));
        // Big-endian puts the high byte first: 2752 = 0x0AC0 is stored as 0A C0, and little-endian
        // stores it as C0 0A.
        bytes[2 * i + (bigEndian ? 1 : 0)] = static_cast<uint8_t>(value & 0xFF);
        bytes[2 * i + (bigEndian ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
    }
    return bytes;
}

}  // namespace starsift::measure::testing
