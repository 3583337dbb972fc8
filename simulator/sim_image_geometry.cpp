/*
 * Builds the mapping between sky offsets in arc-seconds (West, North) and image pixels for one
 * camera setup and pier side. The constructor folds the rotator angle and an optional 180°
 * meridian flip into a West angle, puts North 90° from West on the side set by `mirrored`, and
 * stores both as unit vectors with the scale and the home pixel. StarFor maps sky to pixels and
 * ImageToSky maps pixels back by projecting onto those same vectors.
 */
#include "simulator/sim_image_geometry.h"

#include <cmath>
#include <numbers>

namespace corvale::sim {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

}  // namespace

SimImageGeometry::SimImageGeometry(const SimCameraOptions& options, bool pierWest) {
    double west = options.westAngleDeg + options.rotatorDeg;
    if (pierWest && options.flipRotates180) {
        west += 180;
    }
    // std::fmod keeps the sign of its first argument, so -30 stays -30 and becomes 330 below,
    // while 370 becomes 10.
    west = std::fmod(west, 360.0);
    if (west < 0) {
        west += 360;
    }
    westAngleDeg_ = west;
    const double north = options.mirrored ? west - 90 : west + 90;
    westX_ = std::cos(west * kRadiansPerDegree);
    westY_ = std::sin(west * kRadiansPerDegree);
    northX_ = std::cos(north * kRadiansPerDegree);
    northY_ = std::sin(north * kRadiansPerDegree);
    scale_ = EffectiveArcsecPerPixel(options);
    home_.x = std::isnan(options.starX) ? options.width / 2.0 : options.starX;
    home_.y = std::isnan(options.starY) ? options.height / 2.0 : options.starY;
}

SimImagePoint SimImageGeometry::StarFor(double eastArcsec, double northArcsec) const {
    // A mount pointing East shows the star West of home, so the East offset is used as the West
    // pixel distance as it stands. Pointing North moves the star South, hence the minus sign.
    const double w = eastArcsec / scale_;
    const double n = -northArcsec / scale_;
    return {home_.x + w * westX_ + n * northX_, home_.y + w * westY_ + n * northY_};
}

SimSkyOffset SimImageGeometry::ImageToSky(double dx, double dy) const {
    // West and North are perpendicular unit vectors, so these dot products are the pixel
    // displacement's components along each, scaled to arc-seconds.
    return {(dx * westX_ + dy * westY_) * scale_, (dx * northX_ + dy * northY_) * scale_};
}

}  // namespace corvale::sim
