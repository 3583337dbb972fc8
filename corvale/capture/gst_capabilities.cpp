/*
 * Translates GStreamer caps into the flat VideoCapability records the format chooser compares, and
 * turns a chosen record back into fixed caps. Each caps structure expands into every combination
 * of its formats, sizes and frame rates. Size ranges narrow to the value nearest the target, and
 * rate ranges become interval bounds. Each record also keeps the exact rate fractions at both
 * ends, so FixedCapsOf can ask a source for a rate in its own terms rather than as a rounded
 * interval.
 */
#include "corvale/capture/gst_capabilities.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace corvale {

namespace {

constexpr std::int64_t kHundredNsPerSecond = 10'000'000;

struct Rate {
    int numerator = 0;
    int denominator = 1;
};

// Example: 30/1 gives 10000000 * 1 / 30 = 333333, and 15/2 gives 1333333. The product is taken in
// 64 bits before dividing.
std::int64_t IntervalOf(const Rate& rate) {
    // Reached by the 0/1 pair RateRanges gives for a missing framerate.
    if (rate.numerator <= 0) {
        return std::numeric_limits<std::int32_t>::max();  // "0/1": as slow as anyone likes
    }
    return kHundredNsPerSecond * rate.denominator / rate.numerator;
}

// The values of an integer field: each of a list, the one nearest `wanted` of a range.
std::vector<int> IntValues(const GValue* value, int wanted) {
    std::vector<int> values;
    if (value == nullptr) {
        return values;
    }
    if (G_VALUE_HOLDS_INT(value)) {
        values.push_back(g_value_get_int(value));
    } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        const int low = gst_value_get_int_range_min(value);
        const int high = gst_value_get_int_range_max(value);
        // A step of 0 or less is treated as 1. Example: range 16..1920 with step 8 and wanted 1000
        // gives (1000 - 16) / 8 = 123 steps, so 984. A wanted value of 0 gives the low end.
        const int step = std::max(1, gst_value_get_int_range_step(value));
        int v = std::clamp(wanted, low, high);
        v = low + (v - low) / step * step;
        values.push_back(v);
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const auto inner = IntValues(gst_value_list_get_value(value, i), wanted);
            values.insert(values.end(), inner.begin(), inner.end());
        }
    }
    return values;
}

std::vector<std::string> Formats(const GValue* value) {
    std::vector<std::string> formats;
    if (value == nullptr) {
        return formats;
    }
    // Only a string, or a list of strings, yields formats.
    if (G_VALUE_HOLDS_STRING(value)) {
        formats.emplace_back(g_value_get_string(value));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const auto inner = Formats(gst_value_list_get_value(value, i));
            formats.insert(formats.end(), inner.begin(), inner.end());
        }
    }
    return formats;
}

// Each rate of a list is one capability; a range is one with both ends.
std::vector<std::pair<Rate, Rate>> RateRanges(const GValue* value) {
    std::vector<std::pair<Rate, Rate>> rates;
    if (value == nullptr) {
        // A structure with no framerate yields one pair of 0/1 at both ends, so both intervals are
        // the int32 maximum.
        rates.push_back({{0, 1}, {0, 1}});
    } else if (GST_VALUE_HOLDS_FRACTION(value)) {
        const Rate r{gst_value_get_fraction_numerator(value),
                     gst_value_get_fraction_denominator(value)};
        rates.push_back({r, r});
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        const GValue* low = gst_value_get_fraction_range_min(value);
        const GValue* high = gst_value_get_fraction_range_max(value);
        // The pair is (fastest, slowest), so a range's maximum rate comes first. Example: 1/1 to
        // 60/1 gives intervals of 166666 to 10000000.
        rates.push_back(
            {{gst_value_get_fraction_numerator(high), gst_value_get_fraction_denominator(high)},
             {gst_value_get_fraction_numerator(low), gst_value_get_fraction_denominator(low)}});
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const auto inner = RateRanges(gst_value_list_get_value(value, i));
            rates.insert(rates.end(), inner.begin(), inner.end());
        }
    }
    // A framerate of any other kind leaves this empty, and the caller's innermost loop then makes
    // no record for that structure.
    return rates;
}

}  // namespace

int BitsPerPixelOf(const std::string& format) {
    const GstVideoFormat id = gst_video_format_from_string(format.c_str());
    const GstVideoFormatInfo* info = gst_video_format_get_info(id);
    if (id == GST_VIDEO_FORMAT_UNKNOWN || info == nullptr) {
        return 0;
    }
    // Single-plane packed RGB and gray formats count their whole pixel stride: BGR gives 24, BGRx
    // 32 and GRAY8 8.
    if (GST_VIDEO_FORMAT_INFO_N_PLANES(info) == 1 && GST_VIDEO_FORMAT_INFO_PSTRIDE(info, 0) > 0 &&
        !GST_VIDEO_FORMAT_INFO_IS_YUV(info)) {
        return GST_VIDEO_FORMAT_INFO_PSTRIDE(info, 0) * 8;  // padding bytes count, as in BGRx
    }
    if (GST_VIDEO_FORMAT_INFO_N_PLANES(info) == 1 && GST_VIDEO_FORMAT_INFO_PSTRIDE(info, 0) > 0 &&
        GST_VIDEO_FORMAT_INFO_W_SUB(info, 1) == 1 && GST_VIDEO_FORMAT_INFO_H_SUB(info, 1) == 0) {
        return GST_VIDEO_FORMAT_INFO_PSTRIDE(info, 0) * 8;  // packed 4:2:2, as YUY2
    }
    // Planar and subsampled formats sum each component's depth divided by its sampling area,
    // counted in sixteenths to keep fractions. Example, I420: 8*16 for Y plus 8*16/4 each for U
    // and V makes 192, so 12 bits.
    int bits = 0;
    for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(info); ++c) {
        const int area = (1 << GST_VIDEO_FORMAT_INFO_W_SUB(info, c)) *
                         (1 << GST_VIDEO_FORMAT_INFO_H_SUB(info, c));
        bits += static_cast<int>(GST_VIDEO_FORMAT_INFO_DEPTH(info, c)) * 16 / area;
    }
    return bits / 16;
}

std::vector<GstCapability> CapabilitiesOfCaps(const GstCaps* caps, const FormatTarget& target) {
    std::vector<GstCapability> capabilities;
    if (caps == nullptr) {
        return capabilities;
    }
    for (guint s = 0; s < gst_caps_get_size(caps); ++s) {
        const GstStructure* structure = gst_caps_get_structure(caps, s);
        GstCapsFeatures* features = gst_caps_get_features(caps, s);
        const std::string media = gst_structure_get_name(structure);
        // Structures without features, with ANY, or with system memory count. Others are never
        // treated as raw or JPEG.
        const bool systemMemory =
            features == nullptr || gst_caps_features_is_any(features) ||
            gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
        const bool raw = media == "video/x-raw" && systemMemory;
        // Motion JPEG is video that needs a decoder, as a subtype the filter does not read.
        const bool jpeg = media == kJpegMediaType && systemMemory;

        std::vector<std::string> formats = Formats(gst_structure_get_value(structure, "format"));
        // Non-raw structures, and raw ones without a readable format, get one empty format so they
        // still yield records. Those records are named by their media type.
        if (!raw || formats.empty()) {
            formats = {std::string()};
        }
        const auto widths = IntValues(gst_structure_get_value(structure, "width"), target.width);
        const auto heights = IntValues(gst_structure_get_value(structure, "height"), target.height);
        const auto rates = RateRanges(gst_structure_get_value(structure, "framerate"));
        // One record is made per format, width, height and rate pair. Example: formats {YUY2,
        // GRAY8}, widths {640, 1280}, a height range and two listed rates give 2 * 2 * 1 * 2 = 8
        // records.
        for (const std::string& format : formats) {
            for (int width : widths.empty() ? std::vector<int>{0} : widths) {
                for (int height : heights.empty() ? std::vector<int>{0} : heights) {
                    for (const auto& [fastest, slowest] : rates) {
                        GstCapability c;
                        c.mediaType = media;
                        // A record counts as usable video only with a known raw format (or JPEG)
                        // and positive sizes. A missing width or height, taken as 0, fails this
                        // test.
                        c.format.isVideo =
                            ((raw && !format.empty()) || jpeg) && width > 0 && height > 0;
                        c.format.subtype = jpeg ? kJpegSubtype : format.empty() ? media : format;
                        c.format.bitsPerPixel = raw ? BitsPerPixelOf(format) : jpeg ? 24 : 0;
                        c.format.width = width;
                        c.format.height = height;
                        c.format.minInterval = IntervalOf(fastest);
                        c.format.maxInterval = IntervalOf(slowest);
                        c.fastestNumerator = fastest.numerator;
                        c.fastestDenominator = fastest.denominator;
                        c.slowestNumerator = slowest.numerator;
                        c.slowestDenominator = slowest.denominator;
                        capabilities.push_back(c);
                    }
                }
            }
        }
    }
    return capabilities;
}

GstCaps* FixedCapsOf(const GstCapability& capability, std::int64_t interval,
                     double wantedFramesPerSecond) {
    // The fallback rate is 10000000/interval, reduced below. Example: 400000 gives 25/1, while
    // 333333 stays 10000000/333333.
    int numerator = static_cast<int>(kHundredNsPerSecond);
    int denominator = static_cast<int>(std::max<std::int64_t>(1, interval));
    // The source's own fraction, or the wanted one, where the interval is theirs, so that
    // "30/1" is not asked as 10000000/333333 (which a source of exactly 30/1 refuses).
    VideoCapability unclamped = capability.format;
    unclamped.minInterval = 0;
    unclamped.maxInterval = std::numeric_limits<std::int64_t>::max();
    // Tried in order: the wanted rate when the interval is exactly what that rate gives, then the
    // source's fast-end fraction, then its slow-end fraction. Example: wanting 60 from a source
    // whose fastest rate is 30/1 gives 333333, not 166666, so the source's 30/1 is sent.
    if (wantedFramesPerSecond > 0 &&
        interval == ChooseFrameInterval(unclamped, wantedFramesPerSecond)) {
        gst_util_double_to_fraction(wantedFramesPerSecond, &numerator, &denominator);
    } else if (interval == capability.format.minInterval) {
        numerator = capability.fastestNumerator;
        denominator = capability.fastestDenominator;
    } else if (interval == capability.format.maxInterval) {
        numerator = capability.slowestNumerator;
        denominator = capability.slowestDenominator;
    }
    int divisor = std::gcd(numerator, denominator);
    if (divisor > 1) {
        numerator /= divisor;
        denominator /= divisor;
    }
    // Sizes go out as absolute values, since a negative height only marks row order. JPEG caps
    // carry no format field.
    if (capability.mediaType == kJpegMediaType) {
        return gst_caps_new_simple(kJpegMediaType, "width", G_TYPE_INT,
                                   std::abs(capability.format.width), "height", G_TYPE_INT,
                                   std::abs(capability.format.height), "framerate",
                                   GST_TYPE_FRACTION, numerator, denominator, nullptr);
    }
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                               capability.format.subtype.c_str(), "width", G_TYPE_INT,
                               std::abs(capability.format.width), "height", G_TYPE_INT,
                               std::abs(capability.format.height), "framerate", GST_TYPE_FRACTION,
                               numerator, denominator, nullptr);
}

}  // namespace corvale
