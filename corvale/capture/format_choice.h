#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_sink.h"

namespace corvale {

// One format a camera offers: one caps structure, or one size or rate of its lists and ranges.
struct VideoCapability {
    bool isVideo = true;  // raw video; anything else (compressed, non-video) is passed over
    std::string subtype;  // the raw video format, e.g. "BGRx", "YUY2", "NV12"
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;                // negative: rows stored top-down in a bottom-up convention
    std::int64_t minInterval = 0;  // frame interval range in 100 ns units
    std::int64_t maxInterval = 0;
};

struct FormatTarget {
    int width = 0;
    int height = 0;
    double framesPerSecond = 0;
};

// The format picked among the capabilities, and what was learnt on the way.
struct FormatChoice {
    int index = -1;  // none accepted
    bool compatibleSeen = false;
    std::int64_t interval = 0;  // 100 ns units
    double rate = 0;            // frames per second of `interval`
    int bits = 0;
    bool topDown = false;
    std::int64_t pixels = 0;
};

// The raw formats the star analysis element reads directly, in the order they are compared.
const std::vector<std::string>& CompatibleSubtypes();
bool IsCompatibleSubtype(std::string_view subtype);

// The frame interval for a wanted rate, kept inside the capability's range.
std::int64_t ChooseFrameInterval(const VideoCapability& capability, double framesPerSecond);

// The format whose pixel count is nearest the target's; among equals the later one, unless it
// has a rate further from the wanted one, or the same rate and more bits per pixel, or is
// top-down where the best is not. Once a compatible format was seen, incompatible ones are no
// longer considered. Writes the choice's debug-log lines to `log` (may be null).
FormatChoice ChooseFormat(const std::vector<VideoCapability>& capabilities,
                          const FormatTarget& target, LogSink* log);

}  // namespace corvale
