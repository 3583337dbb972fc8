/*
 * Geometry for the flexure measurement: projecting this instance's star onto West/North
 * arc-seconds and mapping the other instance's pixel moves onto the same frame. It also solves
 * that mapping from the three calibration positions and picks the polar plot's scales. ReduceAngle
 * keeps every angle and angle difference in (-pi, pi], so turns and offsets compare consistently.
 */
#include "corvale/ui/dialogs/flexure_math.h"

#include <cmath>
#include <numbers>

namespace corvale::dialogs {

namespace {

double Length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

}  // namespace

double ReduceAngle(double radians) {
    // A non-finite angle gives 0. trunc removes whole turns while keeping the sign, and the loops
    // finish the range, e.g. 7 becomes 0.717 and -pi becomes pi.
    if (!std::isfinite(radians)) {
        return 0.0;
    }
    constexpr double kTurn = 2.0 * std::numbers::pi;
    double angle = radians - kTurn * std::trunc(radians / kTurn);
    while (angle <= -std::numbers::pi) {
        angle += kTurn;
    }
    while (angle > std::numbers::pi) {
        angle -= kTurn;
    }
    return angle;
}

WestNorth ProjectLocal(ImagePoint star, const LocalGeometry& g) {
    const double dx = star.x - g.centreX;
    const double dy = star.y - g.centreY;
    // Dot product of the star's offset from the centre with each unit vector, times the image
    // scale. For example, 10 pixels along West at 2 arc-seconds per pixel gives 20.
    return {(dx * g.westX + dy * g.westY) * g.arcsecPerPixel,
            (dx * g.northX + dy * g.northY) * g.arcsecPerPixel};
}

WestNorth MapRemote(ImagePoint change, const RemoteMapping& mapping) {
    const double beta = std::atan2(change.y, change.x);
    const double rho = Length(change.x, change.y) * mapping.scale;
    // Mirroring negates the remote direction before the offset is removed, the same way
    // SolveRemoteMapping builds the offset. A change of (3, 4) at scale 0.5 has length 2.5.
    const double gamma = ReduceAngle((mapping.mirrored ? -beta : beta) - mapping.angleOffset);
    return {std::cos(gamma) * rho, std::sin(gamma) * rho};
}

std::optional<RemoteMapping> SolveRemoteMapping(const CalibrationPositions& p) {
    const WestNorth m1{p.local[1].west - p.local[0].west, p.local[1].north - p.local[0].north};
    const WestNorth m2{p.local[2].west - p.local[1].west, p.local[2].north - p.local[1].north};
    const ImagePoint r1{p.remote[1].x - p.remote[0].x, p.remote[1].y - p.remote[0].y};
    const ImagePoint r2{p.remote[2].x - p.remote[1].x, p.remote[2].y - p.remote[1].y};
    const double r1Length = Length(r1.x, r1.y);
    const double r2Length = Length(r2.x, r2.y);
    // Written with a negation so that NaN lengths are rejected too.
    if (!(r1Length >= kMinRemoteMovePixels && r2Length >= kMinRemoteMovePixels)) {
        return std::nullopt;
    }
    const double a1 = std::atan2(m1.north, m1.west);
    const double a2 = std::atan2(m2.north, m2.west);
    const double b1 = std::atan2(r1.y, r1.x);
    const double b2 = std::atan2(r2.y, r2.x);
    const double turnRemote = ReduceAngle(b2 - b1);
    const double turnLocal = ReduceAngle(a2 - a1);

    RemoteMapping mapping;
    // Maps the first remote move's direction onto the first local move's: in MapRemote, beta b1
    // gives gamma a1.
    mapping.angleOffset = ReduceAngle(b1 - a1);
    // The two moves turn in opposite senses in the two frames, so one image is mirrored. The
    // offset is taken from the negated remote angle to match MapRemote's -beta.
    if (turnLocal * turnRemote < 0) {
        mapping.mirrored = true;
        mapping.angleOffset = ReduceAngle(-b1 - a1);
    }
    // Total local arc-seconds over total remote pixels, e.g. 10 + 10 over 4 + 4 gives 2.5
    // arc-seconds per pixel.
    mapping.scale = (Length(m2.west, m2.north) + Length(m1.west, m1.north)) / (r2Length + r1Length);
    return mapping;
}

double FullScale(double value) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return 1.0;
    }
    // The extra step down for negative exponents gives the power of ten at or below the value. For
    // 0.03 this gives 0.01, ratio 3, full scale 0.05. For 7 it gives ratio 7 and full scale 10.
    const double exponent = std::log10(value);
    double k = std::trunc(exponent);
    if (exponent < 0) {
        k -= 1.0;
    }
    double scale = std::pow(10.0, k);
    const double ratio = value / scale;
    if (ratio >= 1.2) {
        scale *= ratio < 6.0 ? 5.0 : 10.0;
    }
    return scale;
}

ImagePoint PolarOffset(double value, double angle, double fullScale, double radius) {
    // A value equal to fullScale lands on the circle, e.g. radius 70, full scale 5 and value 3.7
    // gives 51.8 pixels.
    const double r = radius / fullScale * value;
    return {std::cos(angle) * r, std::sin(angle) * r};
}

}  // namespace corvale::dialogs
