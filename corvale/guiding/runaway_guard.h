#pragma once

#include "corvale/guiding/guiding_safety_limits.h"

namespace corvale {

// Watches the guide error along each calibrated axis from one correction to the next. When it
// grows along the direction the pulses push, over several corrections in a row, the pulses are
// driving the star away (a wrong calibration, a reversed axis, a mount that does not follow)
// and guiding must stop pushing.
class RunawayGuard {
public:
    explicit RunawayGuard(const GuidingSafetyLimits& limits) : limits_(limits) {}

    // Forgets the history (a new guiding run, or a gap in the readings).
    void Reset();

    // One guide step before its correction: the error along West and North (pixels, positive:
    // star West / North of the target). `floorPx` is the least error worth stopping for. True
    // when the guard trips (and from then on until Reset): no correction may be sent.
    bool Observe(double westPx, double northPx, double floorPx);
    // The corrections then sent (pixels, the same signs as the errors they correct; 0 for no
    // pulse).
    void Corrected(double westPx, double northPx);

    bool Tripped() const { return tripped_; }
    // The axis that tripped: 0 West, 1 North.
    int TrippedAxis() const { return trippedAxis_; }
    // Corrections in a row that moved the star the wrong way, per axis.
    int Streak(int axis) const { return axes_[axis].streak; }

private:
    struct Axis {
        bool hasPrevious = false;
        double error = 0;
        double correction = 0;
        int streak = 0;
    };
    bool ObserveAxis(Axis& axis, double error, double floorPx);

    GuidingSafetyLimits limits_;
    Axis axes_[2];
    bool tripped_ = false;
    int trippedAxis_ = -1;
};

}  // namespace corvale
