#pragma once

#include "pelwatch/status_monitor.h"

namespace corvale::pelwatch {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kNoStarIdle{0, 0, 255};
inline constexpr Rgb kAlarmRed{255, 50, 50};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

enum class MarkerShape { kNone, kCircle, kSquare };

// The star box: the star's place in the frame as a marker in a rectangle, or a coloured box
// when there is no star.
struct StarBoxView {
    Rgb fill;  // the whole box
    MarkerShape shape = MarkerShape::kNone;
    int markerSize = 8;  // width and height of the marker
    int centreX = 0;     // marker centre in the caller's coordinates
    int centreY = 0;
    Rgb markerFill;  // inside the black outline
};

// Box from (left, top) with the given size; y of the star counts upward from the bottom edge.
StarBoxView ComputeStarBox(const MonitorDisplay& display, int left, int top, int width, int height);

}  // namespace corvale::pelwatch
