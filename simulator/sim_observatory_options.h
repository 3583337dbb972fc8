#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "simulator/sim_camera_options.h"
#include "simulator/sim_mount_options.h"

namespace corvale::sim {

// The simulated sky served as an observatory: the mount and the guide camera with the settings
// of the headless runner, and what only a camera with exposures needs.
struct SimObservatoryOptions {
    SimMountOptions mount;
    SimCameraOptions camera;
    double pixelSizeMicrometres = 3.75;  // what the camera reports; the scale is the camera's
    double seeingSeconds = 0.05;         // correlation time of the seeing's image motion
};

// One "key=value" setting: the observatory's own keys (SimObservatoryOptionHelp), then the
// camera's and the mount's, the same keys the headless runner takes with --sim. False with a
// reason for an unknown key or a bad value, leaving `options` unchanged.
bool SetSimObservatoryOption(SimObservatoryOptions& options, std::string_view keyValue,
                             std::string* error);

// The observatory's own keys only.
std::vector<SimOptionHelp> SimObservatoryOptionHelp();

}  // namespace corvale::sim
