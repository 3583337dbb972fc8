/*
 * Drives the star back to a target pixel after a calibration run, as a small state machine: Begin
 * arms it, and each Step call either waits, tracks a missing star, sends a correction through
 * Correct, or averages readings near the target until their mean is judged back. Correct and Step
 * share nextLook_, commandedPx_ and the reading sums, and Correct empties the sums so that each
 * stack of readings follows one correction. Every run ends through Finish, whose status later
 * Steps return unchanged and FailureText reports on.
 */
#include "corvale/guiding/return_to_start.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/c_format.h"

namespace corvale {

// Step does nothing until this has run, since status_ starts at kIdle; lastDistance_ of -1 marks
// that no reading has been taken yet.
void ReturnToStart::Begin(PixelPoint target, double now, double settleSeconds) {
    status_ = Status::kRunning;
    target_ = target;
    started_ = now;
    nextLook_ = now + settleSeconds;
    lostSince_ = -1;
    lastDistance_ = -1;
    commandedPx_ = 0;
    corrections_ = 0;
    stalled_ = 0;
    ClearReadings();
}

ReturnToStart::Status ReturnToStart::Finish(Status status) {
    status_ = status;
    return status;
}

void ReturnToStart::ClearReadings() {
    readings_ = 0;
    sumX_ = 0;
    sumY_ = 0;
    sumXX_ = 0;
    sumYY_ = 0;
}

bool ReturnToStart::Correct(double dx, double dy, double now, double settleSeconds,
                            GuideMount& mount) {
    ScopeGuideState& guide = mount.GuideState();
    CorrectionContext context;
    context.now = now;
    CorrectionSettings limits = guide.correction;
    // Works on a copy of the user's limits: the longest pulse is raised to at least
    // kLongestPulseMs for the way back, and a larger user limit is kept; guide.correction itself
    // is not changed.
    limits.MaxMove = std::max(limits.MaxMove, kLongestPulseMs);
    const CorrectionResult sent =
        CorrectMove(dx, dy, 1.0, 1.0, context, guide.calibration, limits, guide.sums, mount);
    // Emptied even when nothing is sent, so the next readings start a fresh stack.
    ClearReadings();
    // No pulse on either axis means the law will not move for this error; false lets Step treat
    // the remainder as arrived.
    if (sent.ewMs == 0 && sent.nsMs == 0) {
        nextLook_ = now + settleSeconds;
        return false;
    }
    ++corrections_;
    const Calibration& c = guide.calibration;
    // Length of the asked-for move in pixels, ms times rate times 0.001: for example ewMs 1000 at
    // EWRate 5 and nsMs 0 gives 5 px.
    commandedPx_ = std::hypot(sent.ewMs * static_cast<double>(c.EWRate),
                              sent.nsMs * static_cast<double>(c.NSRate)) *
                   0.001;
    // The mover may run the two pulses one after the other.
    nextLook_ = now + (std::abs(sent.ewMs) + std::abs(sent.nsMs)) / 1000.0 + settleSeconds;
    return true;
}

ReturnToStart::Status ReturnToStart::Step(const StarSample& star, double now, double settleSeconds,
                                          GuideMount& mount) {
    // Once finished or stopped, the outcome is returned as it stands.
    if (status_ != Status::kRunning) {
        return status_;
    }
    // The limit runs from Begin and is checked before the wait, so a run can time out while it is
    // still waiting.
    if (now - started_ > kLimitSeconds) {
        return Finish(Status::kTimedOut);
    }
    if (now < nextLook_) {
        return status_;
    }
    // The first reading without a star starts the lost clock; a run ends only when the star stays
    // missing for more than kLostStarSeconds, and any reading with a star restarts the clock.
    if (!star.HasStar()) {
        if (lostSince_ < 0) {
            lostSince_ = now;
        } else if (now - lostSince_ > kLostStarSeconds) {
            return Finish(Status::kStarLost);
        }
        return status_;
    }
    lostSince_ = -1;
    const double dx = star.x - target_.x;
    const double dy = star.y - target_.y;
    const double d = std::hypot(dx, dy);
    // Judges only the first reading after a correction. With 4 px commanded and a last distance of
    // 10, reaching 9 moves 1 px, under the 1.2 px that counts as followed, so stalled_ grows
    // unless the star is within 4 px; six in a row end the run.
    if (commandedPx_ > 0.0 && lastDistance_ >= 0.0) {
        const bool followed = lastDistance_ - d >= kFollowedShare * commandedPx_;
        stalled_ = followed || d <= 2.0 * kNearPx ? 0 : stalled_ + 1;
        if (stalled_ >= kStalledCorrections) {
            lastDistance_ = d;
            return Finish(Status::kNotFollowing);
        }
    }
    // Cleared so a later reading is not judged against the same correction twice.
    commandedPx_ = 0;
    // Far from the target with no stack under way, one reading decides a correction; once a stack
    // has started, readings keep going into it even beyond kNearPx.
    if (d > kNearPx && readings_ == 0) {
        lastDistance_ = d;
        Correct(dx, dy, now, settleSeconds, mount);
        return status_;
    }

    ++readings_;
    sumX_ += dx;
    sumY_ += dy;
    sumXX_ += dx * dx;
    sumYY_ += dy * dy;
    nextLook_ = now + settleSeconds;
    const double n = readings_;
    const double mx = sumX_ / n;
    const double my = sumY_ / n;
    const double mean = std::hypot(mx, my);
    lastDistance_ = mean;
    // Fewer than kSettledReadings readings give no spread yet; the run waits for more.
    if (readings_ < kSettledReadings) {
        return status_;
    }
    // The spread of the mean, from the readings themselves.
    const double varX = std::max(0.0, sumXX_ - n * mx * mx) / (n - 1.0);
    const double varY = std::max(0.0, sumYY_ - n * my * my) / (n - 1.0);
    const double spread = std::sqrt((varX + varY) / n);
    const bool enough = readings_ >= kMostReadings;
    // For example a mean of 0.3 px with spread 0.15 px gives 0.45, within 0.5, so the star counts
    // as back.
    if (mean + spread <= kTolerancePx || (enough && mean <= kTolerancePx)) {
        return Finish(Status::kArrived);
    }
    // The mean is corrected when it is off by more than twice its spread, or when kMostReadings
    // readings are in; otherwise readings keep accumulating.
    if ((mean > kTolerancePx && mean > 2.0 * spread) || enough) {
        // A remainder the law will not pulse for (minimum pulse, reversal dead band) is as
        // close as it gets.
        if (!Correct(mx, my, now, settleSeconds, mount)) {
            return Finish(Status::kArrived);
        }
    }
    return status_;
}

// Text only for kStarLost, kNotFollowing and kTimedOut, each followed by the kept-calibration
// note; other states give an empty string.
std::string ReturnToStart::FailureText() const {
    const char* kept = "  The new calibration is kept; guiding starts where the star is.";
    switch (status_) {
        case Status::kStarLost:
            return FormatC(
                       "The star did not get back to where the calibration started: no guide "
                       "star was found for %.0f seconds.",
                       kLostStarSeconds) +
                   kept;
        case Status::kNotFollowing:
            return FormatC(
                       "The star did not get back to where the calibration started: %d "
                       "corrections in a row moved it by less than 30 %% of what they asked for "
                       "(%.1f pixels away now); the mount does not follow the guide pulses.",
                       kStalledCorrections, lastDistance_) +
                   kept;
        case Status::kTimedOut:
            return FormatC(
                       "The star did not get back to where the calibration started within %.0f "
                       "seconds (%.1f pixels away).",
                       kLimitSeconds, lastDistance_) +
                   kept;
        default:
            return std::string();
    }
}

}  // namespace corvale
