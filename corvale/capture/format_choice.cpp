/*
 * Picks one camera format for a wanted size and rate, and fixes the frame interval each format
 * would run at. Intervals are in 100 ns units and rates are derived from them. ChooseFormat walks
 * the capabilities once and keeps the best so far in a FormatChoice. Along with it, it keeps the
 * state that decides later comparisons: whether a compatible subtype was seen, and the best's
 * pixels, rate, bits and orientation. Every decision is written to the optional log.
 */
#include "corvale/capture/format_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr double kHundredNsPerSecond = 10'000'000.0;

void Log(LogSink* log, const std::string& text) {
    if (log != nullptr) {
        log->Write(text);
    }
}

// Example: 333333 gives 30.00003 fps. An interval of zero or less gives 0.
double RateOf(std::int64_t interval) {
    return interval > 0 ? kHundredNsPerSecond / static_cast<double>(interval) : 0.0;
}

}  // namespace

const std::vector<std::string>& CompatibleSubtypes() {
    static const std::vector<std::string> subtypes = {"BGR",  "BGRx", "YUY2", "GRAY8",
                                                      "YVU9", "I420", "YV12"};
    return subtypes;
}

bool IsCompatibleSubtype(std::string_view subtype) {
    const auto& subtypes = CompatibleSubtypes();
    return std::find(subtypes.begin(), subtypes.end(), subtype) != subtypes.end();
}

std::int64_t ChooseFrameInterval(const VideoCapability& capability, double framesPerSecond) {
    // A rate of zero or less (or not a number) asks for the slowest the camera offers rather
    // than an infinite interval.
    std::int64_t interval = capability.maxInterval;
    if (framesPerSecond > 0 && std::isfinite(framesPerSecond)) {
        const double wanted = kHundredNsPerSecond / framesPerSecond;
        // Example: 30 fps gives 333333.3, which truncates to 333333 and is then clamped to the
        // capability's range. The 9.0e18 guard keeps the cast within int64 for tiny positive
        // rates.
        interval = wanted >= 9.0e18 ? capability.maxInterval : static_cast<std::int64_t>(wanted);
    }
    if (interval > capability.maxInterval) {
        interval = capability.maxInterval;
    } else if (interval < capability.minInterval) {
        interval = capability.minInterval;
    }
    return interval;
}

FormatChoice ChooseFormat(const std::vector<VideoCapability>& capabilities,
                          const FormatTarget& target, LogSink* log) {
    const std::int64_t targetPixels =
        static_cast<std::int64_t>(target.width) * static_cast<std::int64_t>(target.height);
    const double wantedRate = target.framesPerSecond;
    FormatChoice best;
    bool havePixels = false;

    for (std::size_t i = 0; i < capabilities.size(); ++i) {
        const VideoCapability& format = capabilities[i];
        const int index = static_cast<int>(i);
        Log(log, FormatC("Checking format %d, GSC returned %d", index, 0));
        if (!format.isVideo) {
            Log(log, "format is not video.  Skipping.");
            continue;
        }

        const std::int64_t interval = ChooseFrameInterval(format, wantedRate);
        Log(log, FormatC("Setting pvh->aftimeperframe from %ld to %ld",
                         static_cast<long>(format.minInterval), static_cast<long>(interval)));
        Log(log, FormatC("Frame interval range %lld to %lld (%f to %f fps)",
                         static_cast<long long>(format.minInterval),
                         static_cast<long long>(format.maxInterval), RateOf(format.minInterval),
                         RateOf(format.maxInterval)));
        Log(log, FormatC("Expected interval %lld rate %f", static_cast<long long>(interval),
                         RateOf(interval)));
        Log(log, FormatC("Format %d is %d x %d framerate %f, with avg time per frame %lld", index,
                         format.width, format.height, RateOf(interval),
                         static_cast<long long>(interval / 10000)));
        Log(log, FormatC("bits %d size %d x %d subtype %s", format.bitsPerPixel, format.width,
                         format.height, format.subtype.c_str()));

        // An incompatible subtype is still weighed while no compatible one has been seen, so a
        // camera that offers only other subtypes still gets a format.
        const bool compatible = IsCompatibleSubtype(format.subtype);
        if (compatible) {
            Log(log, "subtype is compatible");
        } else if (best.compatibleSeen) {
            Log(log, "subtype is not allowed and have compatible so skipping");
            continue;
        } else {
            Log(log, "subtype is not allowed but will consider it");
        }

        const std::int64_t pixels = std::llabs(static_cast<std::int64_t>(format.width) *
                                               static_cast<std::int64_t>(format.height));
        Log(log, FormatC("returned w, h, npix nbits %d %d %lld %d", format.width, format.height,
                         static_cast<long long>(pixels), format.bitsPerPixel));
        // Formats under 8 bits per pixel are dropped before they can set the best pixel count.
        if (format.bitsPerPixel < 8) {
            Log(log,
                FormatC("Bit count too small at %d so delete and continue", format.bitsPerPixel));
            continue;
        }

        // The first compatible format resets the best's pixels, rate and bits to its own, so it
        // always passes the tests below and replaces any incompatible pick. The first accepted
        // format of all is taken the same way, through the !havePixels branch.
        if (compatible && !best.compatibleSeen) {
            best.bits = 0;
            best.rate = 0;
            best.compatibleSeen = true;
            best.pixels = pixels;
            havePixels = true;
        } else if (!havePixels) {
            best.pixels = pixels;
            havePixels = true;
        }

        // Example: for a target of 640x480 (307200 pixels), a best of 1280x720 (distance 614400)
        // loses to a later 800x600 (distance 172800). The 800x600 then goes on to the rate and
        // orientation tests.
        if (std::llabs(pixels - targetPixels) > std::llabs(best.pixels - targetPixels)) {
            Log(log, "not better so skipping");
            continue;
        }
        Log(log, "Size looks as good or better so check rate");

        const double rate = RateOf(interval);
        Log(log, FormatC("stated rate is %f", rate));
        // A negative height with a magnitude under 10000 marks top-down rows. pixels used llabs,
        // so such a size still counts as positive.
        const bool topDown = std::abs(format.height) < 10000 && format.height < 0;

        if (best.rate == 0) {
            best.rate = rate;
        }
        if (best.bits == 0) {
            best.bits = format.bitsPerPixel;
            best.topDown = topDown;
        }
        // Among equal pixel counts, a rate further from the wanted one loses, and at the same rate
        // more bits lose. A tie on both keeps the later format.
        if (pixels == best.pixels) {
            if (std::fabs(rate - wantedRate) > std::fabs(best.rate - wantedRate)) {
                Log(log, "rate is worse but pixels same so delete media type and continue");
                continue;
            }
            if (rate == best.rate && format.bitsPerPixel > best.bits) {
                Log(log, "rate is same and npix is same but nbits is bigger so continue");
                continue;
            }
        }
        // This applies whatever the size: a top-down format never replaces a bottom-up best, even
        // one further from the target.
        if (topDown && !best.topDown) {
            Log(log, "this is inverted and not better so skip");
            continue;
        }

        // Every field of the best moves together, so later comparisons are made against the format
        // just accepted. index stays -1 when no format reaches here.
        best.bits = format.bitsPerPixel;
        best.topDown = topDown;
        best.interval = interval;
        best.rate = rate;
        best.index = index;
        best.pixels = pixels;
        Log(log, FormatC("have best format (hex) %x", static_cast<unsigned>(index)));
    }
    Log(log, "Finished all formats");
    return best;
}

}  // namespace corvale
