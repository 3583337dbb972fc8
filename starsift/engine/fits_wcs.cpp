#include "fits_wcs.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace starsift {
namespace {

// The angles are converted to degrees with this value of pi, as the files always were.
constexpr double kFilePi = 3.141592653589;

double WrapAngle(double a) {
    const double pi = std::numbers::pi;
    if (!std::isfinite(a)) {
        return 0.0;
    }
    a = std::fmod(a, 2.0 * pi);
    if (a > pi) {
        a -= 2.0 * pi;
    } else if (a < -pi) {
        a += 2.0 * pi;
    }
    return a;
}

}  // namespace

FitsWcs ComputeFitsWcs(double westAngle, double northAngle, double pixelSize, double focalLength) {
    const double pi = std::numbers::pi;
    FitsWcs wcs;
    wcs.scale = focalLength > 0.0 ? pixelSize / focalLength * 180.0 / 1000.0 / pi
                                  : std::numeric_limits<double>::infinity();

    double w = westAngle;
    wcs.parity = w > northAngle ? 1 : 0;
    double n = wcs.parity == 1 ? w - pi / 2.0 : w + pi / 2.0;
    const double sx = std::cos(w) > 0.0 ? -1.0 : 1.0;
    const double sy = std::sin(n) < 0.0 ? -1.0 : 1.0;
    w = WrapAngle(w - pi / 2.0);
    n = WrapAngle(n - pi / 2.0);
    const double r = n;

    wcs.cdelt1 = sx * wcs.scale;
    wcs.cdelt2 = sy * wcs.scale;
    wcs.rotation = r * 180.0 / kFilePi;
    wcs.angleWest = w * 180.0 / kFilePi;
    wcs.angleNorth = n * 180.0 / kFilePi;
    // The CD matrix is the rotation r applied to the axis scales CDELT1 and CDELT2 (the
    // CDELT/CROTA2 convention of the FITS world coordinate papers), so that readers that take
    // either description find the same sky. With the usual orientation (sx = -1, sy = 1) the
    // second row is -s sin r, s cos r.
    wcs.cd11 = wcs.cdelt1 * std::cos(r);
    wcs.cd12 = -wcs.cdelt2 * std::sin(r);
    wcs.cd21 = wcs.cdelt1 * std::sin(r);
    wcs.cd22 = wcs.cdelt2 * std::cos(r);
    return wcs;
}

}  // namespace starsift
