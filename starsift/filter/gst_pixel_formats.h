#pragma once

#include <gst/video/video.h>

#include <optional>
#include <string>

#include "starsift/engine/pixel_format.h"

namespace starsift {

// The engine format that reads frames of a GStreamer video format; none for formats the
// element does not take.
std::optional<PixelFormat> PixelFormatOfVideoFormat(GstVideoFormat format);

// "{ BGRx, BGR, YUY2, I420, YV12, YVU9, GRAY8 }": the accepted input formats in the order the
// element prefers them.
std::string AcceptedFormatList();

// Raw video caps of the given format list or format, with the sizes the engine accepts.
std::string RawVideoCaps(const std::string& formats);

}  // namespace starsift
