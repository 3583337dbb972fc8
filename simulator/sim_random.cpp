/*
 * Uniform and normal draws built directly on the engine's 64-bit output, so the values depend only
 * on the seed.
 */
#include "simulator/sim_random.h"

#include <cmath>

namespace corvale::sim {

double SimRandom::Uniform() {
    // The top 53 bits scaled by 2^-53 give evenly spaced multiples of 2^-53 in [0, 1).
    return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

std::uint64_t SimRandom::Below(std::uint64_t bound) {
    if (bound == 0) {
        return 0;
    }
    // If rounding makes the product equal to bound, the modulo maps it to 0, which keeps the
    // result below bound.
    return static_cast<std::uint64_t>(Uniform() * static_cast<double>(bound)) % bound;
}

double SimRandom::Normal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    double u = 0;
    double v = 0;
    double s = 0;
    do {
        u = 2 * Uniform() - 1;
        v = 2 * Uniform() - 1;
        s = u * u + v * v;
    } while (s >= 1 || s == 0);
    const double factor = std::sqrt(-2 * std::log(s) / s);
    spare_ = v * factor;
    hasSpare_ = true;
    return u * factor;
}

}  // namespace corvale::sim
