/*
 * Decides whether a calibration run can be kept, from the CalibrationEvidence the run gathered.
 * CheckCalibrationStar looks only at how many star readings failed. CheckCalibration runs that
 * check first, then compares each leg's pixel speed with the setup's prediction, then requires the
 * two legs to be close to perpendicular. The first check that fails returns a refusal whose cause
 * is shown to the user; a run that passes keeps accepted true and an empty cause.
 */
#include "corvale/guiding/calibration_check.h"

#include <cmath>
#include <numbers>

#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;
constexpr double kArcsecPerRadian = 206264.80624709636;
constexpr double kSiderealArcsecPerSecond = 15.0;

std::string SpeedCause(const char* axis, double measured, double predicted) {
    return FormatC(
        "the star moved at %.2f pixels per second on the %s leg where the setup predicts %.2f; "
        "check the focal length, the pixel size and the guide rates in the setup, then "
        "calibrate again",
        measured, axis, predicted);
}

// A prediction of 0, a negative one or NaN means unknown and refuses nothing. Otherwise the
// accepted window runs from predicted/factor to predicted×factor, e.g. 2 to 8 px/s for a
// prediction of 4 and factor 2. A NaN speed falls outside.
bool SpeedOutside(double measured, double predicted, double factor) {
    if (!(predicted > 0.0) || !std::isfinite(predicted)) {
        return false;
    }
    return !(measured >= predicted / factor && measured <= predicted * factor);
}

}  // namespace

double CalibrationLeg::Length() const {
    return std::hypot(x1 - x0, y1 - y0);
}

double PredictedGuideSpeed(const SetupData& setup, double rate, double declinationDeg) {
    // Focal length in mm is FNum × Barlow × Aperture, and the scale is PixSize (µm) × 1e-3 ×
    // 206264.8 / focal length. So 5 µm at 1000 mm is about 1.03 arcsec per pixel, and rate 0.5 at
    // declination 0 gives 7.5 arcsec/s, about 7.27 pixels per second. A zero focal length gives an
    // infinite scale and so 0.
    const double focalLength = static_cast<double>(setup.FNum) * setup.Barlow * setup.Aperture;
    const double scale = setup.PixSize * 1e-3 * kArcsecPerRadian / focalLength;
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        return 0.0;
    }
    return rate * kSiderealArcsecPerSecond * std::cos(declinationDeg * std::numbers::pi / 180.0) /
           scale;
}

CalibrationVerdict CheckCalibrationStar(const CalibrationEvidence& e,
                                        const GuidingSafetyLimits& limits) {
    CalibrationVerdict verdict;
    // Returns a copy of the refused verdict so that each check can return it directly.
    const auto refuse = [&verdict](std::string cause) {
        verdict.accepted = false;
        verdict.cause = std::move(cause);
        return verdict;
    };
    // Only more than the allowed share refuses: with share 0.3 and 20 readings, 7 rejected
    // refuses. No readings means no refusal, and the SNR only decides which cause is given.
    if (e.starReadings > 0 &&
        e.starRejected > limits.maxRejectedShare * static_cast<double>(e.starReadings)) {
        if (e.medianSnr < limits.faintSnr) {
            return refuse(
                FormatC("the star was too faint to follow: SNR %.1f; choose a brighter star or "
                        "raise the exposure",
                        e.medianSnr));
        }
        return refuse(
            FormatC("the star could not be followed: %d of %d readings jumped by up to %.0f "
                    "pixels or changed brightness (another star, a hot pixel or clouds); choose "
                    "an isolated star and calibrate again",
                    e.starRejected, e.starReadings, e.worstJumpPx));
    }
    return verdict;
}

CalibrationVerdict CheckCalibration(const CalibrationEvidence& e,
                                    const GuidingSafetyLimits& limits) {
    CalibrationVerdict verdict;
    const auto refuse = [&verdict](std::string cause) {
        verdict.accepted = false;
        verdict.cause = std::move(cause);
        return verdict;
    };
    if (const CalibrationVerdict star = CheckCalibrationStar(e, limits); !star.accepted) {
        return star;
    }
    // A leg without pulse seconds has no speed to compare.
    if (e.west.measured && e.west.seconds > 0.0) {
        const double speed = e.west.Length() / e.west.seconds;
        if (SpeedOutside(speed, e.predictedEastWest, limits.rateFactor)) {
            return refuse(SpeedCause("East/West", speed, e.predictedEastWest));
        }
    }
    // Declination backlash eats the start of the short North leg and may slow it to anything,
    // so only a North leg faster than the mount can move is refused.
    if (e.north.measured && e.north.seconds > 0.0) {
        const double speed = e.north.Length() / e.north.seconds;
        if (SpeedOutside(speed, e.predictedNorthSouth, limits.rateFactor) &&
            speed > e.predictedNorthSouth) {
            return refuse(SpeedCause("North/South", speed, e.predictedNorthSouth));
        }
    }
    if (e.west.measured && e.north.measured && e.west.Length() > 0.0 && e.north.Length() > 0.0) {
        // Both legs as the sky directions they measured: West, and North.
        const double ws = e.westReversed ? 1.0 : -1.0;
        const double ns = e.northReversed ? 1.0 : -1.0;
        const double wx = ws * (e.west.x1 - e.west.x0);
        const double wy = ws * (e.west.y1 - e.west.y0);
        const double nx = ns * (e.north.x1 - e.north.x0);
        const double ny = ns * (e.north.y1 - e.north.y0);
        // Either parity is fine: North may lie 90 degrees either side of West.
        const double angle =
            std::fabs(std::atan2(wx * ny - wy * nx, wx * nx + wy * ny)) * kRadToDeg;
        if (std::fabs(angle - 90.0) > limits.perpendicularToleranceDeg) {
            return refuse(
                FormatC("the North leg ran at %.0f degrees to the West leg instead of 90 (the "
                        "mount moved on a diagonal, or the legs did not follow one star); "
                        "calibrate again on a bright, isolated star",
                        angle));
        }
    }
    return verdict;
}

}  // namespace corvale
