/*
 * Draws dither targets around a centre. NormalDeviates makes normal numbers by the polar method
 * from uniform draws in [-1, 1], keeping the second of each pair for the next call. DrawDither
 * draws normal offsets scaled by DitherSigma until one falls within DitherMaxRadius.
 * RestrictDitherToWest keeps only the part of the target's offset that lies along the West vector.
 */
#include "corvale/guiding/dither.h"

#include <cmath>

#include "platform/numeric_cast.h"

namespace corvale {

namespace {

// Draws beyond this many tries mean the radius cannot be met (a radius of 0, say); the centre
// itself is then the target.
constexpr int kMaxDraws = 1000;

}  // namespace

double NormalDeviates::Uniform() {
    return std::uniform_real_distribution<double>(-1.0, 1.0)(engine_);
}

double NormalDeviates::Next() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    double u = 0;
    double v = 0;
    double r = 0;
    do {
        u = Uniform();
        v = Uniform();
        r = u * u + v * v;
    } while (!(r > 0.0 && r < 1.0));
    // The same factor turns u and v into two independent normal deviates; v is returned and u is
    // kept as the spare.
    const double factor = std::sqrt(-2.0 * std::log(r) / r);
    spare_ = u * factor;
    haveSpare_ = true;
    return v * factor;
}

void DitherState::CentreOn(float x, float y) {
    DitherCentreX = x;
    DitherCentreY = y;
    DitherTargetX = x;
    DitherTargetY = y;
}

void DrawDither(DitherState& dither, NormalDeviates& deviates) {
    const double maxSquared = static_cast<double>(dither.DitherMaxRadius) * dither.DitherMaxRadius;
    double dx = 0;
    double dy = 0;
    for (int i = 0; i < kMaxDraws; ++i) {
        dx = dither.DitherSigma * deviates.Next();
        dy = dither.DitherSigma * deviates.Next();
        if (dx * dx + dy * dy <= maxSquared) {
            break;
        }
        // A rejected draw is cleared, so after kMaxDraws failures the offset stays 0 and the
        // target is the centre.
        dx = 0;
        dy = 0;
    }
    dither.DitherTargetX = SaturateToFloat(dither.DitherCentreX + dx);
    dither.DitherTargetY = SaturateToFloat(dither.DitherCentreY + dy);
}

void RestrictDitherToWest(DitherState& dither, const Calibration& calibration) {
    const double dx = dither.DitherTargetX - dither.DitherCentreX;
    const double dy = dither.DitherTargetY - dither.DitherCentreY;
    // The dot product with the West vector gives the offset along it; the part across it is
    // dropped.
    const double along = dx * calibration.WestX + dy * calibration.WestY;
    dither.DitherTargetX = SaturateToFloat(dither.DitherCentreX + along * calibration.WestX);
    dither.DitherTargetY = SaturateToFloat(dither.DitherCentreY + along * calibration.WestY);
}

}  // namespace corvale
