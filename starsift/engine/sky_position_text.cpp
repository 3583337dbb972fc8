#include "sky_position_text.h"

#include <cmath>

#include "c_format.h"

namespace starsift {
namespace {

// Splits a non-negative amount of units into whole units, minutes and seconds, rounded to the
// millisecond first so that a value just below a whole minute never shows "60.000" seconds.
struct Sexagesimal {
    long long whole;
    int minutes;
    double seconds;
};

Sexagesimal Split(double units) {
    const long long milliseconds = std::llround(units * 3600000.0);
    Sexagesimal parts;
    parts.whole = milliseconds / 3600000;
    parts.minutes = static_cast<int>(milliseconds / 60000 % 60);
    parts.seconds = static_cast<double>(milliseconds % 60000) / 1000.0;
    return parts;
}

}  // namespace

std::string FormatRightAscension(double hours) {
    if (!std::isfinite(hours)) {
        hours = 0.0;
    }
    double wrapped = std::fmod(hours, 24.0);
    if (wrapped < 0.0) {
        wrapped += 24.0;
    }
    Sexagesimal parts = Split(wrapped);
    parts.whole %= 24;
    return FormatC("%02lld:%02d:%06.3f", parts.whole, parts.minutes, parts.seconds);
}

std::string FormatDeclination(double degrees) {
    if (!std::isfinite(degrees)) {
        degrees = 0.0;
    }
    const Sexagesimal parts = Split(std::fabs(degrees));
    return FormatC("%c%02lld:%02d:%06.3f", degrees < 0.0 ? '-' : '+', parts.whole, parts.minutes,
                   parts.seconds);
}

}  // namespace starsift
