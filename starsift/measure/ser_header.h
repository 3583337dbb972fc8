#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace starsift::measure {

inline constexpr size_t kSerHeaderBytes = 178;
inline constexpr size_t kSerTimestampBytes = 8;

// Colour layouts a SER file may declare in its ColorID field.
enum class SerColour { Mono, Bayer, Rgb, Bgr };

// The fixed header at the start of a SER video file. Header integers are little-endian.
struct SerHeader {
    int32_t luId = 0;
    int32_t colorId = 0;
    int32_t littleEndian = 0;  // unreliable: writers disagree on its meaning
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelDepth = 0;  // significant bits per sample, 1 ... 16
    int32_t frameCount = 0;
    std::string observer;
    std::string instrument;
    std::string telescope;
    int64_t dateTime = 0;
    int64_t dateTimeUtc = 0;

    SerColour colour() const;
    int planes() const { return colour() == SerColour::Rgb || colour() == SerColour::Bgr ? 3 : 1; }
    int bytesPerSample() const { return pixelDepth > 8 ? 2 : 1; }
    // Bytes of one frame; only meaningful for a header that ParseSerHeader accepted.
    uint64_t frameBytes() const;
};

// Decodes and checks the header. Returns false with a one-line reason when the bytes are not a
// SER header this program can read (wrong id, colour layouts it cannot turn into gray, absurd
// sizes or depths, a negative frame count).
bool ParseSerHeader(std::span<const uint8_t> bytes, SerHeader& header, std::string& error);

// The 178 header bytes for |header| (tests and tools that write SER files).
std::string EncodeSerHeader(const SerHeader& header);

}  // namespace starsift::measure
