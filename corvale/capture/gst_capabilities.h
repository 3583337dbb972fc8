#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "corvale/capture/format_choice.h"

namespace corvale {

inline constexpr const char* kJpegMediaType = "image/jpeg";
inline constexpr const char* kJpegSubtype = "MJPG";

// One capability with what is needed to ask the source for it again.
struct GstCapability {
    VideoCapability format;
    std::string mediaType;  // "video/x-raw", "image/jpeg", ...
    // The rates at the ends of the interval range, as the source states them.
    int fastestNumerator = 0;  // at minInterval
    int fastestDenominator = 1;
    int slowestNumerator = 0;  // at maxInterval
    int slowestDenominator = 1;
};

// Every capability of `caps`, in order: each structure, and within it each format, size and
// rate of its lists; a size range gives the size nearest `target` inside it. Motion JPEG is
// offered as the subtype "MJPG" (24 bits); other compressed or non-system-memory structures are
// not video.
std::vector<GstCapability> CapabilitiesOfCaps(const GstCaps* caps, const FormatTarget& target);

// The fixed caps of a capability at the chosen frame interval (100 ns units); the rate is the
// wanted one when the interval is that rate's.
GstCaps* FixedCapsOf(const GstCapability& capability, std::int64_t interval,
                     double wantedFramesPerSecond);

// Bits per pixel of a raw format ("BGRx" 32, "YUY2" 16, "I420" 12); 0 when unknown.
int BitsPerPixelOf(const std::string& format);

}  // namespace corvale
