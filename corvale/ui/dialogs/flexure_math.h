#pragma once

#include <optional>

namespace corvale::dialogs {

// A point in the image, pixels (column, row from the top).
struct ImagePoint {
    double x = 0;
    double y = 0;
};

// A position or move along West and North, arc-seconds.
struct WestNorth {
    double west = 0;
    double north = 0;
};

// What projects this instance's star onto West and North: the calibration's image centre and
// unit vectors and the image scale s (arc-seconds per pixel).
struct LocalGeometry {
    double centreX = 0;
    double centreY = 0;
    double westX = 1;
    double westY = 0;
    double northX = 0;
    double northY = 1;
    double arcsecPerPixel = 1;
};

// An angle brought into (-pi, pi].
double ReduceAngle(double radians);

WestNorth ProjectLocal(ImagePoint star, const LocalGeometry& geometry);

// How the second instance's image maps onto this one's West/North frame.
struct RemoteMapping {
    double scale = 1.0;        // arc-seconds per remote pixel
    double angleOffset = 0.0;  // radians
    bool mirrored = false;
};

// A remote change in pixels turned into West/North arc-seconds.
WestNorth MapRemote(ImagePoint change, const RemoteMapping& mapping);

// The three averaged positions of a flexure calibration: at the start, after the East/West
// move and after the North/South move.
struct CalibrationPositions {
    WestNorth local[3];
    ImagePoint remote[3];
};

// Smallest remote move (pixels) a calibration accepts: below it the remote star did not move,
// and neither its direction nor the scale can be measured.
inline constexpr double kMinRemoteMovePixels = 0.1;

// The mapping the two moves give; nullopt when a remote move is too short to measure.
std::optional<RemoteMapping> SolveRemoteMapping(const CalibrationPositions& positions);

// Full scale of the polar plot for a value: 1, 5 or 10 times a power of ten (1 when the value
// is not a positive number).
double FullScale(double value);

// Offset from the plot centre of a value drawn at `angle` on a circle of `radius` pixels that
// stands for `fullScale`.
ImagePoint PolarOffset(double value, double angle, double fullScale, double radius);

}  // namespace corvale::dialogs
