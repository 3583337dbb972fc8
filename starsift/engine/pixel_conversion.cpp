/*
 * Moves frame bytes between the capture layout and the one-byte gray working image. ConvertToGray
 * copies or gathers one byte per source pixel, ConvertGrayToRgb32 spreads each gray byte over four
 * output bytes, and InvertGray flips values in place. Sizes come from the gray image, so every
 * buffer must already match it.
 */
#include "pixel_conversion.h"

#include <cstring>

namespace starsift {
namespace {

// One sample every Step bytes; a constant step lets the compiler vectorise the gather.
template <int Step>
void GatherRows(const uint8_t* in, size_t rowBytes, uint8_t* out, int width, int height) {
    for (int row = 0; row < height; ++row) {
        // Source rows are rowBytes apart while gray rows are packed at width bytes, so any row
        // padding is dropped.
        const uint8_t* line = in + static_cast<size_t>(row) * rowBytes;
        uint8_t* dst = out + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int column = 0; column < width; ++column) {
            dst[column] = line[static_cast<size_t>(column) * Step];
        }
    }
}

}  // namespace

void ConvertToGray(const CFrameImage& source, int sourceStride, CFrameImage& gray) {
    const int width = gray.width;
    const int height = gray.height;
    const size_t packedRow = static_cast<size_t>(width) * static_cast<size_t>(source.step);
    // A stride of zero or less means packed rows, e.g. width 640 at step 3 gives 1920 bytes per
    // row.
    const size_t rowBytes = sourceStride > 0 ? static_cast<size_t>(sourceStride) : packedRow;
    uint8_t* out = gray.data;

    if (source.pixelType == gray.pixelType && source.step == gray.step) {
        // With matching type and step and no padding, one copy of byteCount bytes moves the whole
        // frame.
        if (rowBytes == packedRow) {
            std::memcpy(out, source.data, static_cast<size_t>(gray.byteCount));
            return;
        }
        // Padded rows are copied one at a time, width bytes each, skipping the padding.
        for (int row = 0; row < height; ++row) {
            std::memcpy(out + static_cast<size_t>(row) * static_cast<size_t>(width),
                        source.data + static_cast<size_t>(row) * rowBytes,
                        static_cast<size_t>(width));
        }
        return;
    }

    // RGB sources take the byte after the channel offset (red in blue-green-red order);
    // packed luminance takes the byte at the channel offset.
    const bool rgb = source.pixelType == PixelType::Rgb24 || source.pixelType == PixelType::Rgb32;
    const int offset = source.channelOffset + (rgb ? 1 : 0);
    // The step selects the gather instantiation, e.g. a 24-bit source with channel offset 0 reads
    // bytes 1, 4, 7 … of each row.
    switch (source.step) {
        case 2:
            GatherRows<2>(source.data + offset, rowBytes, out, width, height);
            return;
        case 3:
            GatherRows<3>(source.data + offset, rowBytes, out, width, height);
            return;
        case 4:
            GatherRows<4>(source.data + offset, rowBytes, out, width, height);
            return;
        default:
            GatherRows<1>(source.data + offset, rowBytes, out, width, height);
            return;
    }
}

void ConvertGrayToRgb32(const CFrameImage& gray, CFrameImage& dest) {
    const uint8_t* in = gray.data;
    uint8_t* out = dest.data;
    const int count = gray.pixelCount;
    // The output buffer is borrowed and need not be word aligned.
    for (int i = 0; i < count; ++i) {
        // Multiplying by 0x01010101 repeats the byte in all four positions, e.g. 0x5A becomes
        // 0x5A5A5A5A. No carry can occur because each byte is at most 255.
        const uint32_t quad = 0x01010101u * in[i];
        std::memcpy(out + static_cast<size_t>(i) * 4, &quad, 4);
    }
}

void InvertGray(CFrameImage& gray) {
    uint8_t* pixels = gray.data;
    const int count = gray.pixelCount;
    for (int i = 0; i < count; ++i) {
        pixels[i] = static_cast<uint8_t>(255 - pixels[i]);
    }
}

}  // namespace starsift
