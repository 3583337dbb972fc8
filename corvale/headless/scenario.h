#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvale {

// A named preset of a simulated session: simulator settings (applied before those of the
// command line, which win) and what happens between calibration and guiding.
struct Scenario {
    std::string name;
    std::string description;
    std::vector<std::string> simSettings;  // "key=value"
    // The mount flips to the other side of the pier after calibrating; the setup says how the
    // picture and the declination change on a flip.
    bool flipAfterCalibration = false;
    bool rot180OnFlip = false;
    bool nsRevOnFlip = false;
};

inline constexpr std::string_view kDefaultScenario = "periodic";

const std::vector<Scenario>& Scenarios();

// Null for an unknown name.
const Scenario* FindScenario(std::string_view name);

}  // namespace corvale
