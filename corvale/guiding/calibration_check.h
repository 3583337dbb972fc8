#pragma once

#include <string>

#include "corvale/guiding/guiding_safety_limits.h"
#include "corvale/setup/setup_data.h"

namespace corvale {

// One measured leg of a calibration run: where the star was at its start and end (pixels) and
// the seconds of pulses between.
struct CalibrationLeg {
    bool measured = false;
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double seconds = 0;

    double Length() const;
};

// What a calibration run saw, for judging whether its result can be trusted.
struct CalibrationEvidence {
    CalibrationLeg west;         // the measured West (or, reversed, East) leg
    CalibrationLeg north;        // the measured North (or South) leg
    bool westReversed = false;   // the E/W leg was a move East of the star's image
    bool northReversed = false;  // the N/S leg was a move South
    // The image speeds the setup predicts, pixels per second (0: unknown).
    double predictedEastWest = 0;
    double predictedNorthSouth = 0;
    // Readings of the star during the run, and how many failed the per-frame check.
    int starReadings = 0;
    int starRejected = 0;
    double medianSnr = 0;
    double worstJumpPx = 0;
};

struct CalibrationVerdict {
    bool accepted = true;
    std::string cause;  // for a refusal: what went wrong and what to try
};

// The image speed (pixels per second) that a guide rate (fraction of sidereal) gives with the
// setup's optics as entered (without a calibration factor), at a declination in degrees.
double PredictedGuideSpeed(const SetupData& setup, double rate, double declinationDeg);

// The star part alone: one star followed throughout the run so far.
CalibrationVerdict CheckCalibrationStar(const CalibrationEvidence& evidence,
                                        const GuidingSafetyLimits& limits);

// Accepts a calibration only when it is consistent: one star followed throughout, speeds near
// what the setup predicts, the North leg about perpendicular to the West leg.
CalibrationVerdict CheckCalibration(const CalibrationEvidence& evidence,
                                    const GuidingSafetyLimits& limits);

}  // namespace corvale
