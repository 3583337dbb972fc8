#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace corvale {

// Conversions that the language leaves undefined for values out of range (or NaN), made
// total: they saturate at the limits of the target type, and NaN gives 0.

inline float SaturateToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(value)) {
        return 0.0f;
    }
    if (value > kMax) {
        return std::numeric_limits<float>::max();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

// Truncation toward zero, as the program converts floating point to integers.
inline std::int32_t TruncateToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace corvale
