#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::sim {

// A cloud passing in front of the guide star: from `startSeconds` after the sky's start, for
// `durationSeconds`, the star keeps `transmission` of its light (0: gone).
struct SimCloud {
    double startSeconds = 0;
    double durationSeconds = 0;
    double transmission = 0;
};

// A schedule "START:DURATION[:TRANSMISSION],..." in seconds, e.g. "120:30,400:60:0.2"; an empty
// text or "none" is no clouds. Null with a reason for anything else.
std::optional<std::vector<SimCloud>> ParseSimClouds(std::string_view text, std::string* error);

// The share of the star's light that reaches the camera at `seconds` after the sky's start
// (overlapping clouds multiply).
double SimCloudTransmission(const std::vector<SimCloud>& clouds, double seconds);

}  // namespace corvale::sim
