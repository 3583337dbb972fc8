#pragma once

#include <cmath>

namespace corvale {

// The sidereal rate in degrees per second.
inline constexpr double kSiderealDegreesPerSecond = 0.004178074163137548;
inline constexpr double kSiderealRatesPerDegreePerSecond = 239.3447222222222;

// Setup guide rate (fraction of sidereal) to the telescope's degrees per second.
inline double GuideRateToDegreesPerSecond(double fractionOfSidereal) {
    return fractionOfSidereal * kSiderealDegreesPerSecond;
}

// The telescope's degrees per second back to a fraction of sidereal; drivers differ in sign.
inline double GuideRateFromDegreesPerSecond(double degreesPerSecond) {
    return std::fabs(degreesPerSecond) * kSiderealRatesPerDegreePerSecond;
}

}  // namespace corvale
