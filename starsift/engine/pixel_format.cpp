/*
 * Maps the accepted capture formats to names and to how their first plane is read into the gray
 * image, and computes how many input bytes that read needs. The three packed formats get their own
 * pixel type and byte step. Every planar or gray format falls through to one-byte luminance
 * reading.
 */
#include "pixel_format.h"

#include <array>
#include <limits>

namespace starsift {
namespace {

constexpr const char* kPlanarTrace =
    "I420 IYUV Y800 RGB8 YVU9 IFO9 YV12 LUM8-> GRAYByte and YPLANAR";

struct FormatName {
    PixelFormat format;
    std::string_view name;
};

// Each format and each name appears once, so ParsePixelFormat and PixelFormatName undo each other.
// Names must match exactly, including case.
constexpr std::array<FormatName, 7> kNames = {{{PixelFormat::Bgrx, "BGRx"},
                                               {PixelFormat::Bgr, "BGR"},
                                               {PixelFormat::Yuy2, "YUY2"},
                                               {PixelFormat::I420, "I420"},
                                               {PixelFormat::Yv12, "YV12"},
                                               {PixelFormat::Yvu9, "YVU9"},
                                               {PixelFormat::Gray8, "GRAY8"}}};

}  // namespace

SourceDescription DescribeSource(PixelFormat format) {
    switch (format) {
        case PixelFormat::Yuy2:
            return {PixelType::GrayByte, Packing::YXPack, 2, "YUY2 YXPACK"};
        case PixelFormat::Bgr:
            return {PixelType::Rgb24, Packing::Rgb24Pack, 3, "RGB24 RGB24PACK"};
        case PixelFormat::Bgrx:
            return {PixelType::Rgb32, Packing::Rgb32Pack, 4, "RGB32 RGB32PACK"};
        case PixelFormat::I420:
        case PixelFormat::Yv12:
        case PixelFormat::Yvu9:
        case PixelFormat::Gray8:
            // These formats share the one-byte planar description returned after the switch.
            break;
    }
    return {PixelType::GrayByte, Packing::YPlanar, 1, kPlanarTrace};
}

std::optional<PixelFormat> ParsePixelFormat(std::string_view name) {
    for (const FormatName& entry : kNames) {
        if (entry.name == name) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::string_view PixelFormatName(PixelFormat format) {
    for (const FormatName& entry : kNames) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return "?";
}

size_t RequiredInputBytes(PixelFormat format, int width, int height, int stride) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const unsigned long long packedRow =
        static_cast<unsigned long long>(width) *
        static_cast<unsigned long long>(DescribeSource(format).bytesPerPixel);
    const unsigned long long rowBytes =
        stride > 0 ? static_cast<unsigned long long>(stride) : packedRow;
    // A positive stride shorter than a packed row cannot hold the pixels, so it gives 0.
    if (rowBytes < packedRow) {
        return 0;
    }
    // The last row needs only its pixels, not a full stride, e.g. width 100 BGR with stride 304
    // and height 2 gives 304 + 300 = 604 bytes.
    const unsigned long long total =
        rowBytes * static_cast<unsigned long long>(height - 1) + packedRow;
    // Totals above half the size_t range are reported as 0, as not representable.
    if (total > std::numeric_limits<size_t>::max() / 2) {
        return 0;
    }
    return static_cast<size_t>(total);
}

}  // namespace starsift
