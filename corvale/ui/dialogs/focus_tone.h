#pragma once

namespace corvale::dialogs {

// The focus dialog's "Star Size Range" choices, in the order of their buttons.
enum class StarSizeRange { kSmall = 0, kMed = 1, kBig = 2, kAllSizes = 3 };

// Star widths (arc-seconds) that a size range covers: the lowest sounds highest.
struct SizeLimits {
    double low = 0;
    double high = 0;
};

SizeLimits LimitsOf(StarSizeRange range);

inline constexpr int kToneHighHz = 3000;
inline constexpr int kToneLowHz = 200;
inline constexpr int kToneDurationMs = 250;
inline constexpr int kTonePauseMs = 50;

// The tone for a star width of `fwhmArcsec`: 3000 Hz at the low limit falling linearly to
// 200 Hz at the high one; 0 (silence) outside the limits.
int ToneFrequencyHz(double fwhmArcsec, SizeLimits limits);

// The chart's two values for one reading: the width, 0 without a star and cut at the chart's
// top; and the intensity (0..255) as a share of the top.
struct FocusTraces {
    double width = 0;
    double intensity = 0;
};

FocusTraces FocusTracesOf(double fwhmArcsec, double intensity, double chartUpper);

}  // namespace corvale::dialogs
