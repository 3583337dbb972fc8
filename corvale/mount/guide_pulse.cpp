/*
 * Maps guide directions to letters and turns the guiding logic's moves into the direction numbers
 * that are sent, applying the mount's reversal flags per axis.
 */
#include "corvale/mount/guide_pulse.h"

namespace corvale {

char DirectionLetter(int direction) {
    switch (direction) {
        case kGuideNorth:
            return 'N';
        case kGuideSouth:
            return 'S';
        case kGuideEast:
            return 'E';
        case kGuideWest:
            return 'W';
        default:
            return '?';
    }
}

int SentDirection(LogicalMove move, bool nsReversed, bool ewReversed) {
    switch (move) {
        case LogicalMove::kEast:
            return ewReversed ? kGuideWest : kGuideEast;
        case LogicalMove::kWest:
            return ewReversed ? kGuideEast : kGuideWest;
        case LogicalMove::kNorth:
            return nsReversed ? kGuideSouth : kGuideNorth;
        case LogicalMove::kSouth:
            // South breaks out to the shared return after the switch. For example, South with
            // nsReversed sends North (0).
            break;
    }
    return nsReversed ? kGuideNorth : kGuideSouth;
}

}  // namespace corvale
