/*
 * Decodes SER sample data: it reads 16-bit samples in either byte order, judges the order from a
 * frame, and reduces frames to 8-bit gray. Score rates a byte order by counting samples over the
 * depth limit and by summing the jumps between neighbouring samples, and DetectByteOrder compares
 * the two orders' scores. SerFrameToGray copies 8-bit mono frames directly. Otherwise it shifts
 * each sample down to eight bits and, for colour, mixes the three channels into luma.
 */
#include "starsift/measure/ser_samples.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace starsift::measure {
namespace {

uint32_t Sample16(const uint8_t* bytes, ByteOrder order) {
    return order == ByteOrder::Little ? (static_cast<uint32_t>(bytes[1]) << 8) | bytes[0]
                                      : (static_cast<uint32_t>(bytes[0]) << 8) | bytes[1];
}

struct OrderScore {
    uint64_t outOfRange = 0;
    uint64_t roughness = 0;
};

// Neighbours are taken in byte order, across row ends and colour planes, and a trailing odd byte
// is ignored. At depth 16 no sample can be out of range, so only roughness can differ.
OrderScore Score(std::span<const uint8_t> frame, int pixelDepth, ByteOrder order) {
    const uint32_t maxValue = (1u << pixelDepth) - 1u;
    OrderScore score;
    uint32_t previous = 0;
    for (size_t i = 0; i + 1 < frame.size(); i += 2) {
        const uint32_t value = Sample16(frame.data() + i, order);
        if (value > maxValue) {
            ++score.outOfRange;
        }
        if (i > 0) {
            score.roughness += value > previous ? value - previous : previous - value;
        }
        previous = value;
    }
    return score;
}

// Clamping covers samples above the assumed depth: depth 12 gives a shift of 4, and 65520 >> 4 =
// 4095 becomes 255.
uint8_t ToByte(uint32_t value, int shift) {
    return static_cast<uint8_t>(std::min(value >> shift, 255u));
}

}  // namespace

std::optional<ByteOrder> DetectByteOrder(std::span<const uint8_t> frame, int pixelDepth) {
    const OrderScore little = Score(frame, pixelDepth, ByteOrder::Little);
    const OrderScore big = Score(frame, pixelDepth, ByteOrder::Big);
    // Example at depth 12: bytes 23 01 give 0x0123 little-endian but 0x2301 = 8961 big-endian,
    // which is over 4095.
    if (little.outOfRange == 0 && big.outOfRange > 0) {
        return ByteOrder::Little;
    }
    if (big.outOfRange == 0 && little.outOfRange > 0) {
        return ByteOrder::Big;
    }
    // When both orders or neither go out of range, roughness decides; equal roughness, as in a
    // flat frame, gives no answer.
    if (big.roughness == little.roughness) {
        return std::nullopt;
    }
    return big.roughness < little.roughness ? ByteOrder::Big : ByteOrder::Little;
}

uint32_t LargestSample(std::span<const uint8_t> frame, ByteOrder order) {
    uint32_t largest = 0;
    for (size_t i = 0; i + 1 < frame.size(); i += 2) {
        largest = std::max(largest, Sample16(frame.data() + i, order));
    }
    return largest;
}

void SerFrameToGray(std::span<const uint8_t> frame, const SerHeader& header, ByteOrder order,
                    std::span<uint8_t> gray) {
    const size_t pixels = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
    const int planes = header.planes();
    const int sampleBytes = header.bytesPerSample();
    // Depths 9 ... 16 shift by 1 ... 8 to keep the top eight bits; 8-bit samples are used as they
    // are.
    const int shift = sampleBytes == 2 ? header.pixelDepth - 8 : 0;
    if (planes == 1 && sampleBytes == 1) {
        std::memcpy(gray.data(), frame.data(), pixels);
        return;
    }
    auto sampleAt = [&](size_t index) -> uint32_t {
        if (sampleBytes == 1) {
            return frame[index];
        }
        return Sample16(frame.data() + 2 * index, order);
    };
    if (planes == 1) {
        for (size_t i = 0; i < pixels; ++i) {
            gray[i] = ToByte(sampleAt(i), shift);
        }
        return;
    }
    const bool rgb = header.colour() == SerColour::Rgb;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t first = ToByte(sampleAt(3 * i), shift);
        const uint32_t green = ToByte(sampleAt(3 * i + 1), shift);
        const uint32_t last = ToByte(sampleAt(3 * i + 2), shift);
        const uint32_t red = rgb ? first : last;
        const uint32_t blue = rgb ? last : first;
        // The weights sum to 256 and the added 128 rounds, so the result stays within 0 ... 255:
        // equal channels of 200 give 200.
        gray[i] = static_cast<uint8_t>((77 * red + 151 * green + 28 * blue + 128) >> 8);
    }
}

}  // namespace starsift::measure
