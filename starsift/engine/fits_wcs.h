#pragma once

namespace starsift {

// The world coordinate values of the FITS header, from the calibrated axis angles.
struct FitsWcs {
    double scale = 0.0;  // degrees per pixel
    int parity = 0;
    double cdelt1 = 0.0;
    double cdelt2 = 0.0;
    double rotation = 0.0;    // degrees, CROTA1 and CROTA2
    double angleWest = 0.0;   // degrees, the adjusted West axis
    double angleNorth = 0.0;  // degrees, the adjusted North axis
    double cd11 = 0.0;
    double cd12 = 0.0;
    double cd21 = 0.0;
    double cd22 = 0.0;
};

// West and North angles in radians as set with the axis angles, pixel size in micrometres,
// focal length in millimetres. A focal length of 0 gives infinite scales, which the header
// leaves out.
FitsWcs ComputeFitsWcs(double westAngle, double northAngle, double pixelSize, double focalLength);

}  // namespace starsift
