#include "random_source.h"

#include <cmath>

namespace starsift {

void RandomSource::Seed(uint32_t seed) {
    engine_.seed(seed);
    hasSpare_ = false;
    spare_ = 0.0;
}

int RandomSource::Next() {
    // The high bits of a linear congruential engine are the well-mixed ones; the engine's
    // 2^31 - 2 values map onto 0 ... 32767 almost evenly.
    const uint32_t raw = static_cast<uint32_t>(engine_() - std::minstd_rand::min());
    return static_cast<int>(raw >> 16);
}

double RandomSource::Gauss(double mean, double sigma) {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_ * sigma + mean;
    }
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    do {
        u = 2.0 * Next() / kMax - 1.0;
        v = 2.0 * Next() / kMax - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double k = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = u * k;
    hasSpare_ = true;
    return v * k * sigma + mean;
}

}  // namespace starsift
