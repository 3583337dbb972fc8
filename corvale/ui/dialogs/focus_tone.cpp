/*
 * Maps a star-size range to its width limits, a star width to a beep pitch, and one reading to the
 * two strip-chart values; all three are pure functions of their arguments and the header's
 * constants.
 */
#include "corvale/ui/dialogs/focus_tone.h"

#include <algorithm>

#include "platform/numeric_cast.h"

namespace corvale::dialogs {

SizeLimits LimitsOf(StarSizeRange range) {
    switch (range) {
        case StarSizeRange::kSmall:
            return {0.2, 4.0};
        case StarSizeRange::kMed:
            return {0.5, 8.0};
        case StarSizeRange::kBig:
            return {1.0, 16.0};
        case StarSizeRange::kAllSizes:
            return {0.5, 40.0};
    }
    // Reached only for a value outside the four enumerators, which gets the kMed limits.
    return {0.5, 8.0};
}

int ToneFrequencyHz(double fwhmArcsec, SizeLimits limits) {
    // A NaN width fails both comparisons and stays silent too. With limits {0.5, 8}, a width of
    // 4.25 gives fall = 2800 * 3.75 / 7.5 = 1400, so the tone is 1600 Hz.
    if (!(fwhmArcsec >= limits.low && fwhmArcsec <= limits.high) || !(limits.high > limits.low)) {
        return 0;
    }
    // Multiplying before dividing keeps both ends exact (200 Hz at the high limit, not 199).
    const double fall =
        (kToneHighHz - kToneLowHz) * (fwhmArcsec - limits.low) / (limits.high - limits.low);
    return TruncateToInt(kToneHighHz - fall);
}

FocusTraces FocusTracesOf(double fwhmArcsec, double intensity, double chartUpper) {
    FocusTraces traces;
    traces.width = fwhmArcsec < 0 ? 0.0 : std::min(fwhmArcsec, chartUpper);
    traces.intensity = chartUpper * intensity * 0.00390625;
    return traces;
}

}  // namespace corvale::dialogs
