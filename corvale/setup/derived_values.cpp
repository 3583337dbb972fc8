/*
 * Turns the setup's optics and camera figures into focal ratio, image scale, field width,
 * diffraction width and dither spread. AiryFwhmArcSec steps outward from the centre of the
 * diffraction pattern until the intensity falls below half.
 */
#include "corvale/setup/derived_values.h"

#include <cmath>
#include <numbers>

#include "platform/numeric_cast.h"

namespace corvale {

namespace {

constexpr int kAirySteps = 100000;
constexpr double kAiryStepArcSec = 0.002;

double BesselJ1(double x) {
    return std::cyl_bessel_j(1.0, x);
}

}  // namespace

double AiryFwhmArcSec(double apertureMm, double secObsPercent, double wavelengthNm) {
    double eps = secObsPercent / 100.0;
    if (!(eps >= 0.001)) {
        eps = 0.001;
    }
    // Growth of x per step. For a 200 mm aperture at 550 nm the step is about 0.00554.
    // Unobstructed, the intensity first falls below half at i = 292, which gives 0.584".
    const double step = apertureMm * std::numbers::pi * std::numbers::pi / wavelengthNm / 648.0;
    // With no growth in x the intensity stays at 1 and the search runs to its end.
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(eps)) {
        return kAiryStepArcSec * kAirySteps;
    }
    const double norm = 1.0 - eps * eps;
    for (int i = 0; i < kAirySteps; ++i) {
        double x = step * i;
        if (!(x >= 1e-8)) {
            x = 1e-8;
        }
        // Dividing by 1 - eps² makes the centre intensity 1. The 1e-8 floor on x avoids a division
        // by zero at i = 0.
        const double amplitude = 2.0 * (BesselJ1(x) - eps * BesselJ1(eps * x)) / (x * norm);
        if (amplitude * amplitude < 0.5) {
            return kAiryStepArcSec * i;
        }
    }
    return kAiryStepArcSec * kAirySteps;
}

DerivedValues ComputeDerivedValues(const SetupData& setup, double wavelengthNm) {
    DerivedValues d;
    d.CalibratedFNumber = static_cast<double>(setup.FNum) * setup.CalFactor * setup.Barlow;
    d.CalibratedFocalLength = d.CalibratedFNumber * setup.Aperture;
    d.ArcSecPerPixel = setup.PixSize / d.CalibratedFocalLength * kArcSecPerRadian;
    d.PixelsPerArcSec = 1.0 / d.ArcSecPerPixel;
    d.FieldWidthArcMin = setup.CameraWidth * d.ArcSecPerPixel / 60.0;
    d.AiryFwhm = AiryFwhmArcSec(setup.Aperture, setup.SecObs, wavelengthNm);

    // With the defaults the focal ratio is f/7, the focal length 1400 mm and the scale
    // 0.552"/pixel. A 10" dither radius then gives sigma 9.05 and a maximum radius of 18.1 pixels.
    // The 3-pixel floor below also replaces NaN.
    const double scale = d.ArcSecPerPixel < 0.00001 ? 1.0 : d.ArcSecPerPixel;
    float sigma = SaturateToFloat(setup.DitherRadius * 0.5 / scale);
    if (!(sigma >= 3.0f)) {
        sigma = 3.0f;
    }
    d.DitherSigma = sigma;
    d.DitherMaxRadius = SaturateToFloat(2.0 * sigma);
    return d;
}

}  // namespace corvale
