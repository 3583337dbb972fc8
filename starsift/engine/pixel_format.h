#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "frame_image.h"

namespace starsift {

// The accepted input formats, in the order the filter offers them. Gray8 also carries
// palette-indexed 8-bit frames (the index is taken as the gray value).
enum class PixelFormat { Bgrx, Bgr, Yuy2, I420, Yv12, Yvu9, Gray8 };

// How a source buffer of a format is read into the gray working image.
struct SourceDescription {
    PixelType pixelType;
    Packing packing;
    int bytesPerPixel;  // bytes per pixel of the first (or only) plane
    const char* traceText;
};

SourceDescription DescribeSource(PixelFormat format);

std::optional<PixelFormat> ParsePixelFormat(std::string_view name);
std::string_view PixelFormatName(PixelFormat format);

// Bytes of the first plane that conversion reads: the whole frame for packed formats, the
// luminance plane for planar ones. Zero when the size is not representable.
size_t RequiredInputBytes(PixelFormat format, int width, int height, int stride);

}  // namespace starsift
