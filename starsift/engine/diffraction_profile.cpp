/*
 * Builds the radial intensity profile of a diffraction pattern for a centrally obstructed
 * aperture, sampled every fifth of a pixel and normalised to 255 at the centre. For each sample
 * the radius is turned into x = π / (λ·N) · r. The amplitude is J1(x)/x − ε·J1(εx)/x, which is
 * then squared and divided by the centre intensity.
 */
#include "diffraction_profile.h"

#include <cmath>

namespace starsift {
namespace {

double BesselJ1(double x) {
    // The library function reports a domain error for negative arguments; J1 is odd.
    if (!std::isfinite(x)) {
        return 0.0;
    }
    return x < 0.0 ? -std::cyl_bessel_j(1.0, -x) : std::cyl_bessel_j(1.0, x);
}

}  // namespace

DiffractionProfile ComputeDiffractionProfile(float fNumber, float obstruction, float pixelSize,
                                             float wavelength) {
    // The obstruction is floored at 0.001 so that the division by epsilon in the amplitude stays
    // finite; a clear aperture behaves as a tiny obstruction.
    const double epsilon = obstruction < 0.001f ? 0.001 : static_cast<double>(obstruction);
    DiffractionProfile profile{};
    double centre = 0.0;
    for (int i = 0; i < kDiffractionProfileLength; ++i) {
        // pixelSize and wavelength must be in the same length unit; i / 5 is the radius in pixels.
        float x = static_cast<float>((3.14159265 / wavelength / fNumber) * i * pixelSize / 5.0);
        if (!(x >= 1e-8f)) {  // also catches NaN from zero optics
            // x = 0 would divide by zero. At 1e-8, J1(x)/x is about 0.5, so the centre sample
            // stays finite.
            x = 1e-8f;
        }
        const double a = BesselJ1(x) / x - epsilon * epsilon * BesselJ1(epsilon * x) / x / epsilon;
        const double intensity = a * a;
        if (i == 0) {
            centre = intensity;
        }
        // A zero centre intensity gives an all-zero profile instead of dividing by zero.
        const double entry = centre > 0.0 ? intensity / centre * 255.0 : 0.0;
        profile[static_cast<size_t>(i)] = std::isfinite(entry) ? static_cast<float>(entry) : 0.0f;
    }
    return profile;
}

}  // namespace starsift
