/*
 * Translates a buffer's timestamps, offsets and flags into the engine's SampleProperties.
 * Yes-or-no answers are given as S_OK or S_FALSE. Any time or offset the buffer lacks leaves its
 * has-flag and values at their defaults.
 */
#include "starsift/filter/gst_sample_properties.h"

namespace starsift {
namespace {

HRESULT FlagAnswer(GstBuffer* buffer, GstBufferFlags flag) {
    return GST_BUFFER_FLAG_IS_SET(buffer, flag) ? S_OK : S_FALSE;
}

}  // namespace

SampleProperties SamplePropertiesOf(GstBuffer* buffer) {
    SampleProperties properties;
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        properties.hasTime = true;
        properties.timeStart = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
        // Without a duration the stop time equals the start time. Example: PTS 1 000 000 ns with a
        // 40 000 000 ns duration stops at 41 000 000 ns.
        properties.timeStop =
            properties.timeStart + (GST_BUFFER_DURATION_IS_VALID(buffer)
                                        ? static_cast<int64_t>(GST_BUFFER_DURATION(buffer))
                                        : 0);
    }
    if (GST_BUFFER_OFFSET_IS_VALID(buffer)) {
        properties.hasMediaTime = true;
        properties.mediaTimeStart = static_cast<int64_t>(GST_BUFFER_OFFSET(buffer));
        // Without an end offset, media time stops where it starts.
        properties.mediaTimeStop = GST_BUFFER_OFFSET_END_IS_VALID(buffer)
                                       ? static_cast<int64_t>(GST_BUFFER_OFFSET_END(buffer))
                                       : properties.mediaTimeStart;
    }
    // The answer is inverted: a delta unit is not a sync point, so it gets S_FALSE.
    properties.syncPoint =
        GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT) ? S_FALSE : S_OK;
    properties.preroll = FlagAnswer(buffer, GST_BUFFER_FLAG_DECODE_ONLY);
    properties.discontinuity = FlagAnswer(buffer, GST_BUFFER_FLAG_DISCONT);
    properties.actualDataLength = static_cast<int64_t>(gst_buffer_get_size(buffer));
    return properties;
}

}  // namespace starsift
