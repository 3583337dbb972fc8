/*
 * Maps GStreamer video formats to engine pixel formats by their shared names and builds the caps
 * strings for the element's pads. These accept the listed formats at sizes from 1 to kMaxFrameSide
 * and at any frame rate.
 */
#include "starsift/filter/gst_pixel_formats.h"

#include <array>

#include "starsift/engine/star_engine.h"

namespace starsift {
namespace {

// The order of this list is the preference order written into the sink caps.
constexpr std::array<PixelFormat, 7> kAcceptedFormats = {
    PixelFormat::Bgrx, PixelFormat::Bgr,  PixelFormat::Yuy2, PixelFormat::I420,
    PixelFormat::Yv12, PixelFormat::Yvu9, PixelFormat::Gray8};

}  // namespace

std::optional<PixelFormat> PixelFormatOfVideoFormat(GstVideoFormat format) {
    // These two formats have no raw layout, so they are rejected before the name lookup.
    if (format == GST_VIDEO_FORMAT_UNKNOWN || format == GST_VIDEO_FORMAT_ENCODED) {
        return std::nullopt;
    }
    // The engine's format names are GStreamer's.
    return ParsePixelFormat(gst_video_format_to_string(format));
}

std::string AcceptedFormatList() {
    std::string list = "{ ";
    for (size_t i = 0; i < kAcceptedFormats.size(); ++i) {
        if (i > 0) {
            list += ", ";
        }
        list += PixelFormatName(kAcceptedFormats[i]);
    }
    return list + " }";
}

std::string RawVideoCaps(const std::string& formats) {
    // Example: with kMaxFrameSide = 2048, width and height are each "[ 1, 2048 ]".
    const std::string side = "[ 1, " + std::to_string(kMaxFrameSide) + " ]";
    return "video/x-raw, format=(string)" + formats + ", width=(int)" + side + ", height=(int)" +
           side + ", framerate=(fraction)[ 0/1, 2147483647/1 ]";
}

}  // namespace starsift
