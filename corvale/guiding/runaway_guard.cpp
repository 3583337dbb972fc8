#include "corvale/guiding/runaway_guard.h"

#include <cmath>

namespace corvale {

void RunawayGuard::Reset() {
    *this = RunawayGuard(limits_);
}

bool RunawayGuard::ObserveAxis(Axis& axis, double error, double floorPx) {
    bool trips = false;
    if (axis.hasPrevious && axis.correction != 0.0) {
        // The correction was meant to take the error down by about its own size.
        const double pushedBack = (error - axis.error) * (axis.correction > 0.0 ? 1.0 : -1.0);
        const double share = limits_.wrongWayShare * std::fabs(axis.correction);
        const bool wrongWay = pushedBack > share && std::fabs(error) > std::fabs(axis.error);
        // A step that neither clearly worked nor clearly failed (the image lags a pulse that
        // is still running) keeps the count; one that worked ends it.
        if (wrongWay) {
            ++axis.streak;
        } else if (pushedBack < -share) {
            axis.streak = 0;
        }
        trips = axis.streak >= limits_.runawayStreak && std::fabs(error) >= floorPx;
    }
    axis.hasPrevious = true;
    axis.error = error;
    axis.correction = 0.0;
    return trips;
}

bool RunawayGuard::Observe(double westPx, double northPx, double floorPx) {
    const bool west = ObserveAxis(axes_[0], westPx, floorPx);
    const bool north = ObserveAxis(axes_[1], northPx, floorPx);
    if (!tripped_ && (west || north)) {
        tripped_ = true;
        trippedAxis_ = west ? 0 : 1;
    }
    return tripped_;
}

void RunawayGuard::Corrected(double westPx, double northPx) {
    axes_[0].correction = std::isfinite(westPx) ? westPx : 0.0;
    axes_[1].correction = std::isfinite(northPx) ? northPx : 0.0;
}

}  // namespace corvale
