#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/sim_clouds.h"
#include "simulator/sim_mount_options.h"

namespace corvale::sim {

// Everything that shapes the simulated guide camera. Angles follow the program's calibration
// convention: measured from the image +x axis towards +y (rows run downwards).
struct SimCameraOptions {
    int width = 640;
    int height = 480;

    // Image scale. NaN: not chosen (a host may fill in its own; the camera then takes 1).
    double arcsecPerPixel = std::numeric_limits<double>::quiet_NaN();

    // Orientation: the West direction on the image with the tube east of the pier, whether
    // North lies at West - 90 degrees (mirrored) instead of West + 90, and a camera rotator
    // whose angle adds to the West angle.
    double westAngleDeg = 20;
    bool mirrored = false;
    double rotatorDeg = 0;
    bool flipRotates180 = true;  // a meridian flip (tube west of the pier) turns the image

    // Where the star sits with no pointing error. NaN: the frame centre.
    double starX = std::numeric_limits<double>::quiet_NaN();
    double starY = std::numeric_limits<double>::quiet_NaN();

    // The star and the sky, in gray levels (ADU) of the 8-bit frame.
    double fwhmArcsec = 3.0;
    double starFlux = std::numeric_limits<double>::quiet_NaN();  // NaN: a peak of 160
    double background = 20;
    double readNoise = 2;
    bool photonNoise = true;  // shot noise of star and background, one electron per level
    double saturation = 255;  // levels clip here
    int hotPixels = 0;

    // Clouds that dim or hide the star for a while (seconds after the camera's start).
    std::vector<SimCloud> clouds;

    // Image motion of the atmosphere: Gaussian, RMS per image axis, drawn anew every frame.
    double seeingArcsec = 1.0;

    double framesPerSecond = 10;
    std::uint32_t seed = 1;
};

// The image scale actually used: the option, or 1 when it was not chosen.
double EffectiveArcsecPerPixel(const SimCameraOptions& options);

// One "key=value" setting ("--sim scale=1.2"); keys are listed by SimCameraOptionHelp. Returns
// false with a reason for an unknown key or a bad value, leaving `options` unchanged.
bool SetSimCameraOption(SimCameraOptions& options, std::string_view key, std::string_view value,
                        std::string* error);

// True when `key` names a camera option (whatever its value).
bool IsSimCameraOptionKey(std::string_view key);

std::vector<SimOptionHelp> SimCameraOptionHelp();

}  // namespace corvale::sim
