#pragma once

#include "corvale/telemetry/shared_position_block.h"

namespace corvale {

// The flexure dialog's last results, as its log records them (arc-seconds, degrees, arc-seconds
// per minute).
struct FlexureReading {
    double flexure = 0;
    double angleDeg = 0;
    double rate = 0;
    double ew = 0;  // this instance's star along West and North
    double ns = 0;
    double deltaEw = 0;  // the second star's offsets
    double deltaNs = 0;
    double smoothDeltaEw = 0;
    double smoothDeltaNs = 0;
};

// The flexure measurement between two instances (the flexure dialog): updated on every tick
// on which the shared position block is active and the mount calibrated.
class FlexureSource {
public:
    virtual ~FlexureSource() = default;

    // t: the millisecond counter in seconds.
    virtual void Update(double t, SharedPositionBlock::Position own,
                        SharedPositionBlock::Position other) = 0;
    virtual FlexureReading Latest() const = 0;
};

}  // namespace corvale
