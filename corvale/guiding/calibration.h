#pragma once

#include "platform/log_sink.h"

namespace corvale {

// Directions of one calibration leg, as the mount was told to move.
enum class LegDirection { kEast, kWest, kNorth, kSouth };

// A guide error in arc-seconds: positive ew means the star lies West of the target, positive
// ns North of it.
struct GuideErrorArcsec {
    double ew = 0;
    double ns = 0;
    double total = 0;
};

struct PixelPoint {
    double x = 0;
    double y = 0;
};

// How the sky maps onto the guide camera image: the West and North unit vectors (image
// pixels, x right, y down), the image speeds under guide pulses, the image scale, and the
// comet shift and guide target that move with them.
class Calibration {
public:
    Calibration();

    // The frame size became known: centre, identity vectors and their inverse.
    void ResetForFrameSize(int width, int height, LogSink* log);

    // Star (x, y) against the guide target with scale s arc-seconds per pixel at time `now`
    // (seconds); stores s as ArcsecPerPixel. No star (negative coordinate) gives zeros.
    GuideErrorArcsec GuideError(double x, double y, double s, double now);

    // The shift so far, in arc-seconds along East and North (zero while the shift is off).
    double ShiftEastArcsec(double now) const;
    double ShiftNorthArcsec(double now) const;

    // The guide target moved by the running shift.
    PixelPoint VirtualTarget(double now) const;

    // Starts or changes a shift: the displacement of the running one is kept in the target.
    void UpdateShiftRate(double rateEast, double rateNorth, double now, LogSink* log);

    // Stores the image scale; the inverse coefficients follow it.
    void SetScale(double s);

    // The inverse coefficients of the vectors at the current scale (a degenerate pair counts
    // as determinant 1, so they stay finite).
    void InvertMatrix(LogSink* log);

    // Rebuilds vectors and rates from a stored calibration: rotation and declination in
    // degrees, focal length in mm, pixel size in micrometres, rates as fractions of sidereal.
    void CalibFromLoad(double rotationDeg, double focalLengthMm, bool parity, double pixelSizeUm,
                       double raRate, double decRate, double declinationDeg, LogSink* log);

    // One measured leg from (x0, y0) to (x1, y1) after dt seconds of pulses; eRate and nRate
    // are the E/W and N/S guide speeds in arc-seconds per second. Returns false (and leaves
    // the calibration as it was) when the leg cannot be evaluated: no movement or no time.
    bool CalibrateSimple(double x0, double y0, LegDirection dir, double x1, double y1, double dt,
                         double eRate, double nRate, double declinationDeg, LogSink* log);

    // Offsets of (x, y) from the image centre along West and North, in arc-seconds.
    PixelPoint OffsetFromCentreArcsec(double x, double y, double s) const;

    int FrameWidth = 640;
    int FrameHeight = 480;
    int CentreX = 320;
    int CentreY = 240;
    float WestX = 1;
    float WestY = 0;
    float NorthX = 0;
    float NorthY = 1;
    float InvA = 1;
    float InvB = 0;
    float InvC = 0;
    float InvD = 1;
    float WAngle = 0;
    float NAngle = 1.5707963f;
    float EWRate = 0;  // pixels per second
    float NSRate = 0;
    float ArcsecPerPixel = 1.0f;
    bool NSReversed = false;
    bool EWReversed = false;
    bool ShiftOn = false;
    float ShiftRateE = 0;  // arc-seconds per hour
    float ShiftRateN = 0;
    double ShiftStart = 0;  // seconds
    float GuideTargetX = 320;
    float GuideTargetY = 240;

private:
    double ShiftHours(double now) const;
    void UpdateAngles();
};

// Image speed, in pixels per second, of a guide rate (fraction of sidereal) at the given focal
// length and pixel size; 0 whenever the values cannot give a finite positive speed.
double GuideSpeedPixels(double focalLengthMm, double pixelSizeUm, double rate);

}  // namespace corvale
