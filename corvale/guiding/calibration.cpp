/*
 * Maps guide-camera pixels to sky offsets in arcseconds along West and North, and back again. The
 * unit vectors WestX/Y and NorthX/Y are set by ResetForFrameSize, by CalibFromLoad from a stored
 * rotation and parity, or by CalibrateSimple from a measured leg; each then calls InvertMatrix.
 * VirtualTarget uses the InvA to InvD coefficients from InvertMatrix to turn arcseconds of shift
 * into pixels. GuideError projects the star's offset from the guide target onto the vectors and
 * removes the shift built up since ShiftStart at the hourly rates. The coefficients include the
 * scale, so SetScale inverts again whenever the scale changes.
 */
#include "corvale/guiding/calibration.h"

#include <cmath>
#include <numbers>

#include "platform/c_format.h"
#include "platform/numeric_cast.h"

namespace corvale {

namespace {

// 15 arc-seconds per second at rate 1, over the 206.26480624709637 arc-seconds per mm of
// pixel per mm of focal length.
constexpr double kSiderealPixelFactor = 0.07272205216643039;
constexpr double kDegToRad = std::numbers::pi / 180.0;

// A null sink silences logging; the constructor and SetScale invert this way.
void Log(LogSink* log, const std::string& text) {
    if (log != nullptr) {
        log->Write(text);
    }
}

char LegLetter(LegDirection dir) {
    switch (dir) {
        case LegDirection::kEast:
            return 'E';
        case LegDirection::kWest:
            return 'W';
        case LegDirection::kNorth:
            return 'N';
        case LegDirection::kSouth:
            return 'S';
    }
    return '?';
}

// Zero, negative, NaN and infinite scales all count as 1 arcsec per pixel.
double UsableScale(double s) {
    return (s > 0.0 && std::isfinite(s)) ? s : 1.0;
}

}  // namespace

// E.g. 1000 mm, 5 µm and rate 0.5: 200 × 0.0727 × 0.5 ≈ 7.27 pixels per second. The negated test
// also catches a NaN pixel size, and an infinite or NaN product gives 0.
double GuideSpeedPixels(double focalLengthMm, double pixelSizeUm, double rate) {
    if (!(pixelSizeUm > 0.0)) {
        return 0.0;
    }
    const double speed = focalLengthMm / pixelSizeUm * kSiderealPixelFactor * rate;
    return std::isfinite(speed) ? speed : 0.0;
}

Calibration::Calibration() {
    InvertMatrix(nullptr);
}

void Calibration::ResetForFrameSize(int width, int height, LogSink* log) {
    FrameWidth = width;
    FrameHeight = height;
    // Integer halves: a 641-pixel width centres at 320.
    CentreX = width / 2;
    CentreY = height / 2;
    WestX = 1;
    WestY = 0;
    NorthX = 0;
    NorthY = 1;
    // The inverse is built at 1 arcsec per pixel and the stored scale is then put back unchanged,
    // so a later SetScale with that same scale does not invert again.
    const float scale = ArcsecPerPixel;
    ArcsecPerPixel = 1.0f;
    InvertMatrix(log);
    ArcsecPerPixel = scale;
}

void Calibration::UpdateAngles() {
    WAngle = static_cast<float>(std::atan2(WestY, WestX));
    NAngle = static_cast<float>(std::atan2(NorthY, NorthX));
}

void Calibration::InvertMatrix(LogSink* log) {
    const bool parity = WestX * NorthY - WestY * NorthX < 0.0f;
    Log(log,
        FormatC("InvertMatrix: orig wx wy nx ny wangle viewpar nsrev ewrev %f %f %f %f %f "
                "%d %d %d",
                static_cast<double>(WestX), static_cast<double>(WestY), static_cast<double>(NorthX),
                static_cast<double>(NorthY), static_cast<double>(WAngle), parity ? 1 : 0,
                NSReversed ? 1 : 0, EWReversed ? 1 : 0));
    // Computed in double from the float vectors; a near-zero or non-finite determinant is replaced
    // by 1 so the coefficients stay finite.
    double det = static_cast<double>(WestX) * NorthY - static_cast<double>(WestY) * NorthX;
    if (std::fabs(det) < 1e-6 || !std::isfinite(det)) {
        det = 1.0;
    }
    // The cofactors are stored without their signs and scaled by 1/(det·scale); VirtualTarget
    // applies the signs. E.g. identity vectors at 2 arcsec per pixel give InvA = InvD = 0.5 and
    // InvB = InvC = 0.
    const double k = 1.0 / (det * UsableScale(ArcsecPerPixel));
    InvA = SaturateToFloat(NorthY * k);
    InvB = SaturateToFloat(NorthX * k);
    InvC = SaturateToFloat(WestY * k);
    InvD = SaturateToFloat(WestX * k);
    Log(log,
        FormatC("det xw xn yw yn %lf %f %f %f %f", det, static_cast<double>(InvA),
                static_cast<double>(InvB), static_cast<double>(InvC), static_cast<double>(InvD)));
}

double Calibration::ShiftHours(double now) const {
    return (now - ShiftStart) / 3600.0;
}

double Calibration::ShiftEastArcsec(double now) const {
    // E.g. ShiftRateE of 36 arcsec per hour, 600 s after ShiftStart: 0.1666 h × 36 = 6 arcsec.
    return ShiftOn ? ShiftRateE * ShiftHours(now) : 0.0;
}

double Calibration::ShiftNorthArcsec(double now) const {
    return ShiftOn ? ShiftRateN * ShiftHours(now) : 0.0;
}

void Calibration::SetScale(double s) {
    // The comparison uses the float value, so only a change that shows in the stored scale inverts
    // again, and it does so without logging.
    const float scale = SaturateToFloat(s);
    if (scale != ArcsecPerPixel) {
        ArcsecPerPixel = scale;
        InvertMatrix(nullptr);
    }
}

GuideErrorArcsec Calibration::GuideError(double x, double y, double s, double now) {
    // The scale is stored even when no star is given.
    SetScale(s);
    GuideErrorArcsec error;
    if (x < 0.0 || y < 0.0) {
        return error;
    }
    const double dx = x - GuideTargetX;
    const double dy = y - GuideTargetY;
    // Dot products of the pixel offset with the unit vectors, times the scale. An offset of (3, 0)
    // with West (1, 0) at 2 arcsec per pixel gives ew 6, ns 0 and total 6. The East shift is
    // subtracted from ew and the North shift added to ns.
    error.ew = (dx * WestX + dy * WestY) * s;
    error.ns = (dx * NorthX + dy * NorthY) * s;
    error.ew -= ShiftEastArcsec(now);
    error.ns += ShiftNorthArcsec(now);
    error.total = std::sqrt(error.ew * error.ew + error.ns * error.ns);
    return error;
}

PixelPoint Calibration::VirtualTarget(double now) const {
    const double e = ShiftEastArcsec(now);
    const double f = ShiftNorthArcsec(now);
    // The result is only as current as InvA to InvD, which SetScale and InvertMatrix keep in step
    // with the scale and vectors.
    return PixelPoint{GuideTargetX + e * InvA + f * InvC, GuideTargetY - (e * InvB + f * InvD)};
}

void Calibration::UpdateShiftRate(double rateEast, double rateNorth, double now, LogSink* log) {
    // VirtualTarget must run before ShiftStart and the rates change. That way the displacement so
    // far moves into the target and the new rate counts from now, so the target does not jump.
    const double origX = GuideTargetX;
    const double origY = GuideTargetY;
    const PixelPoint moved = VirtualTarget(now);
    GuideTargetX = SaturateToFloat(moved.x);
    GuideTargetY = SaturateToFloat(moved.y);
    ShiftStart = now;
    ShiftOn = true;
    ShiftRateE = SaturateToFloat(rateEast);
    ShiftRateN = SaturateToFloat(rateNorth);
    Log(log, FormatC("UpdateShiftRate origx origy newx newy re rn %f %f %f %f %f %f", origX, origY,
                     static_cast<double>(GuideTargetX), static_cast<double>(GuideTargetY), rateEast,
                     rateNorth));
}

void Calibration::CalibFromLoad(double rotationDeg, double focalLengthMm, bool parity,
                                double pixelSizeUm, double raRate, double decRate,
                                double declinationDeg, LogSink* log) {
    Log(log, "CalibFromLoad");
    Log(log, FormatC("Dec, decrate, rarate, pixsize, fl %f %f %f %f %f", declinationDeg, decRate,
                     raRate, pixelSizeUm, focalLengthMm));
    const double west = rotationDeg * kDegToRad;
    // North lies 90 degrees from West on the side parity selects: rotation 30 puts North at 120
    // degrees, or at -60 with parity.
    const double north = (parity ? rotationDeg - 90.0 : rotationDeg + 90.0) * kDegToRad;
    WAngle = SaturateToFloat(west);
    NAngle = SaturateToFloat(north);
    WestX = static_cast<float>(std::cos(west));
    WestY = static_cast<float>(std::sin(west));
    NorthX = static_cast<float>(std::cos(north));
    NorthY = static_cast<float>(std::sin(north));
    InvertMatrix(log);
    // Only the East/West speed carries cos(declination); wherever GuideSpeedPixels gives 0, that
    // rate becomes 0.
    NSRate = SaturateToFloat(GuideSpeedPixels(focalLengthMm, pixelSizeUm, decRate));
    EWRate = SaturateToFloat(std::cos(declinationDeg * kDegToRad) *
                             GuideSpeedPixels(focalLengthMm, pixelSizeUm, raRate));
    Log(log, FormatC("CalFromLoad EWX EWY EWRate NSX NSY NSRate %f %f %f %f %f %f",
                     static_cast<double>(WestX), static_cast<double>(WestY),
                     static_cast<double>(EWRate), static_cast<double>(NorthX),
                     static_cast<double>(NorthY), static_cast<double>(NSRate)));
}

bool Calibration::CalibrateSimple(double x0, double y0, LegDirection dir, double x1, double y1,
                                  double dt, double eRate, double nRate, double declinationDeg,
                                  LogSink* log) {
    Log(log, "CalibrateSimple");
    Log(log, FormatC("Dec %f", declinationDeg));
    Log(log, FormatC("simple DIR x0 y0 x1 y1 dt erate nrate %c %f %f %f %f %f %f %f",
                     LegLetter(dir), x0, y0, x1, y1, dt, eRate, nRate));
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A leg without movement has no direction, and one without pulse time no speed.
    if (!(length > 1e-6) || !std::isfinite(length)) {
        Log(log, "CalibrateSimple: the star did not move, calibration unchanged");
        return false;
    }
    if (dir == LegDirection::kEast || dir == LegDirection::kWest) {
        if (!(dt > 0.0) || !std::isfinite(dt)) {
            Log(log, "CalibrateSimple: no pulse time, calibration unchanged");
            return false;
        }
        // The leg's unit displacement, negated for a West leg, becomes the West vector. North is
        // set perpendicular to it as (-WestY, WestX) until a North/South leg picks its side.
        const double sign = dir == LegDirection::kEast ? 1.0 : -1.0;
        WestX = static_cast<float>(sign * dx / length);
        WestY = static_cast<float>(sign * dy / length);
        EWRate = SaturateToFloat(length / dt);
        NorthX = -WestY;
        NorthY = WestX;
        if (eRate > 0.0 && std::isfinite(eRate)) {
            // Scales the measured E/W speed by the ratio of the guide speeds: EWRate 4 px/s with
            // eRate 7.5 and nRate 3.75 gives NSRate 2 px/s.
            NSRate = SaturateToFloat(nRate * EWRate / eRate);
        } else {
            Log(log, "CalibrateSimple: no E/W guide speed, N/S rate unchanged");
        }
    } else {
        // A North/South leg leaves West and both rates alone and does not use dt; only the sign of
        // its cross product with West picks North's side. A zero or NaN cross product takes the
        // second branch.
        const double sign = dir == LegDirection::kSouth ? 1.0 : -1.0;
        const double mx = sign * dx / length;
        const double my = sign * dy / length;
        const double cross = WestX * my - WestY * mx;
        if (cross > -cross) {
            NorthX = -WestY;
            NorthY = WestX;
        } else {
            NorthX = WestY;
            NorthY = -WestX;
        }
    }
    // Both branches end here so that the angles and the inverse follow the new vectors.
    UpdateAngles();
    InvertMatrix(log);
    Log(log, FormatC("Simple EWX EWY EWRate NSX NSY NSRate %f %f %f %f %f %f",
                     static_cast<double>(WestX), static_cast<double>(WestY),
                     static_cast<double>(EWRate), static_cast<double>(NorthX),
                     static_cast<double>(NorthY), static_cast<double>(NSRate)));
    return true;
}

PixelPoint Calibration::OffsetFromCentreArcsec(double x, double y, double s) const {
    // The same projection as GuideError, measured from the image centre and without the shift.
    const double dx = x - CentreX;
    const double dy = y - CentreY;
    return PixelPoint{s * (dx * WestX + dy * WestY), s * (dx * NorthX + dy * NorthY)};
}

}  // namespace corvale
