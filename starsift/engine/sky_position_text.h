#pragma once

#include <string>

namespace starsift {

// Right ascension in hours as "HH:MM:SS.sss", wrapped into 0 .. 24 hours.
std::string FormatRightAscension(double hours);

// Declination in degrees as a sign taken from the value itself and "DD:MM:SS.sss".
std::string FormatDeclination(double degrees);

}  // namespace starsift
