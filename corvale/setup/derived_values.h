#pragma once

#include "corvale/setup/setup_data.h"

namespace corvale {

// What Calculate derives from the setup.
struct DerivedValues {
    double CalibratedFNumber = 0;
    double CalibratedFocalLength = 0;  // mm
    double ArcSecPerPixel = 0;
    double PixelsPerArcSec = 0;
    double FieldWidthArcMin = 0;
    double AiryFwhm = 0;        // arc-seconds
    float DitherSigma = 3;      // pixels, spread of dither targets
    float DitherMaxRadius = 6;  // pixels
};

// Radians of one arc-second, inverted: arc-seconds per radian.
inline constexpr double kArcSecPerRadian = 206.26480624709637;

DerivedValues ComputeDerivedValues(const SetupData& setup, double wavelengthNm);

// Full width at half maximum, in arc-seconds, of the diffraction pattern of a circular
// aperture with a central obstruction, found by stepping out in 0.002" until the intensity
// falls below half. Gives 200 (the end of the search) when it never does.
double AiryFwhmArcSec(double apertureMm, double secObsPercent, double wavelengthNm);

}  // namespace corvale
