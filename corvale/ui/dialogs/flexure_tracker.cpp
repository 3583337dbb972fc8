/*
 * Turns each pair of star positions into this star's change since its reference, the other star's
 * mapped change since its reference, and their difference, the delta. The delta feeds a moving
 * average over the fast window and two line fits over the slow window. The slopes give the rate
 * and its direction, and the fitted lines evaluated at the current time give the distance. Zero
 * sets new references and clears both windows.
 */
#include "corvale/ui/dialogs/flexure_tracker.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace corvale::dialogs {

FlexureTracker::FlexureTracker(std::function<LocalGeometry()> geometry, double timeBase)
    : geometry_(std::move(geometry)), timeBase_(timeBase) {}

void FlexureTracker::Update(double t, SharedPositionBlock::Position own,
                            SharedPositionBlock::Position other) {
    const LocalGeometry geometry = geometry_();
    const WestNorth local = ProjectLocal({own.column, own.row}, geometry);
    // The reference is projected with the same geometry as the star, so a change of calibration
    // moves both and their difference stays a pure move.
    const WestNorth local0 = ProjectLocal(localReference_, geometry);
    view_.local = {local.west - local0.west, local.north - local0.north};
    view_.remote =
        MapRemote({other.column - remoteReference_.x, other.row - remoteReference_.y}, mapping_);
    const WestNorth delta{view_.remote.west - view_.local.west,
                          view_.remote.north - view_.local.north};

    // slowOrigin_ is taken from the first update whose Add returns true after construction or the
    // last Zero.
    if (slowX_.Add(t, delta.west) && !slowStarted_) {
        slowStarted_ = true;
        slowOrigin_ = t;
    }
    slowY_.Add(t, delta.north);
    fast_.push_back({t, delta});
    // Only entries more than 5 s older than t are dropped, so the new entry always stays and n
    // below is at least 1.
    while (!fast_.empty() && t - fast_.front().t > kFastWindow) {
        fast_.pop_front();
    }

    WestNorth sum;
    for (const TimedDelta& d : fast_) {
        sum.west += d.delta.west;
        sum.north += d.delta.north;
    }
    const double n = static_cast<double>(fast_.size());
    view_.smoothed = {sum.west / n, sum.north / n};

    slowX_.Fit();
    slowY_.Fit();
    const double aX = slowX_.Slope();
    const double aY = slowY_.Slope();
    view_.rateAngle = ReduceAngle(std::atan2(aY, aX));
    // t is in seconds, so 60 times the slope is per minute, e.g. 0.01 per second gives 0.6 per
    // minute.
    view_.rate = std::sqrt(aX * aX + aY * aY) * 60.0;
    // Both fitted lines are evaluated at t, with time counted from slowOrigin_.
    const double fX = (t - slowOrigin_) * aX + slowX_.Intercept();
    const double fY = (t - slowOrigin_) * aY + slowY_.Intercept();
    view_.distance = std::sqrt(fX * fX + fY * fY);

    reading_.flexure = view_.distance;
    reading_.angleDeg = view_.rateAngle * 180.0 / std::numbers::pi;
    reading_.rate = view_.rate;
    // ew and ns carry the projected position itself, not the change since the reference that
    // view_.local holds.
    reading_.ew = local.west;
    reading_.ns = local.north;
    reading_.deltaEw = delta.west;
    reading_.deltaNs = delta.north;
    reading_.smoothDeltaEw = view_.smoothed.west;
    reading_.smoothDeltaNs = view_.smoothed.north;
}

void FlexureTracker::Zero(ImagePoint localReference, ImagePoint remoteReference, double now) {
    localReference_ = localReference;
    remoteReference_ = remoteReference;
    slowX_.Reset();
    slowY_.Reset();
    slowStarted_ = false;
    fast_.clear();
    // Clearing slowStarted_ lets the next update set a new slowOrigin_.
    timeBase_ = now;
}

}  // namespace corvale::dialogs
