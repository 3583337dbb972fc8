/*
 * Decides when a guide or dither has settled. Begin resets every counter and stores the limits and
 * start time; each Step then folds one frame's distance into an exponential average and tracks how
 * long that average has stayed within the limit.
 */
#include "corvale/guider/settle_monitor.h"

#include <cmath>

namespace corvale {

namespace {
constexpr double kAverageWeight = 0.3;
}

void SettleMonitor::Begin(const SettleParams& params, double now) {
    *this = SettleMonitor{};
    params_ = params;
    start_ = now;
}

SettleMonitor::Progress SettleMonitor::Step(double raPx, double decPx, bool starLocked, bool raOnly,
                                            double now) {
    ++frames_;
    Progress progress;
    progress.starLocked = starLocked;
    if (!starLocked) {
        ++dropped_;
        inRange_ = false;
        progress.distance = average_;
        return progress;
    }
    const double distance = raOnly ? std::fabs(raPx) : std::hypot(raPx, decPx);
    // Example: an average of 2.0 and a new distance of 1.0 give 2.0 + 0.3 × (1.0 − 2.0) = 1.7; the
    // first locked frame sets the average directly.
    average_ = haveAverage_ ? average_ + kAverageWeight * (distance - average_) : distance;
    haveAverage_ = true;
    progress.distance = average_;
    // Negated so that a NaN average counts as out of range.
    if (!(average_ <= params_.pixels)) {
        inRange_ = false;
        return progress;
    }
    if (!inRange_) {
        inRange_ = true;
        inRangeSince_ = now;
    }
    progress.inRangeSeconds = now - inRangeSince_;
    progress.settled = params_.time <= 0 || progress.inRangeSeconds >= params_.time;
    return progress;
}

}  // namespace corvale
