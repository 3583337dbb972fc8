#pragma once

#include "simulator/sim_camera_options.h"

namespace corvale::sim {

struct SimImagePoint {
    double x = 0;
    double y = 0;
};

// Offsets on the sky, arc-seconds: positive west is towards celestial West, positive north
// towards celestial North.
struct SimSkyOffset {
    double west = 0;
    double north = 0;
};

// How the sky lies on the image at one moment: the West and North unit vectors (pixels, x right,
// y down), the scale, and where the star sits with no pointing error.
class SimImageGeometry {
public:
    SimImageGeometry(const SimCameraOptions& options, bool pierWest);

    // The West angle in force, degrees in [0, 360).
    double WestAngleDeg() const { return westAngleDeg_; }
    double WestX() const { return westX_; }
    double WestY() const { return westY_; }
    double NorthX() const { return northX_; }
    double NorthY() const { return northY_; }
    double ArcsecPerPixel() const { return scale_; }
    SimImagePoint Home() const { return home_; }

    // Where the star shows while the mount points `eastArcsec` East and `northArcsec` North of
    // it (on the sky): a mount pointing East shows the star West of home, one pointing North
    // shows it South.
    SimImagePoint StarFor(double eastArcsec, double northArcsec) const;

    // An image displacement in pixels as arc-seconds along West and North (the program's
    // guide error of a star at `from` against a target at `to` is ImageToSky(from - to)).
    SimSkyOffset ImageToSky(double dx, double dy) const;

private:
    double westAngleDeg_ = 0;
    double westX_ = 1;
    double westY_ = 0;
    double northX_ = 0;
    double northY_ = 1;
    double scale_ = 1;
    SimImagePoint home_;
};

}  // namespace corvale::sim
