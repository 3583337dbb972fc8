#pragma once

#include "corvale/mount/telescope_driver.h"

namespace corvale {

// One guide pulse: a direction (0 North, 1 South, 2 East, 3 West) and whole milliseconds.
struct GuidePulse {
    int Direction = kGuideNorth;
    int DurationMs = 0;
};

// A move as the guiding logic means it, before the mount's reversal flags.
enum class LogicalMove {
    kEast,
    kWest,
    kNorth,
    kSouth,
};

// "N", "S", "E", "W" for the directions, "?" for any other value.
char DirectionLetter(int direction);

// The direction sent for a logical move: East 2, West 3, North 0, South 1, with East/West
// swapped when `ewReversed` and North/South swapped when `nsReversed`.
int SentDirection(LogicalMove move, bool nsReversed, bool ewReversed);

}  // namespace corvale
