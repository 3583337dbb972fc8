#pragma once

#include <string>

#include "corvale/guiding/calibration.h"
#include "corvale/guiding/guide_mount.h"
#include "corvale/guiding/star_sample.h"

namespace corvale {

// Brings the star back to where a calibration run found it, so that calibrating does not
// move the imaging camera's field: closed-loop corrections with the new calibration, each one
// judged on a fresh stack of frames before the next. The user's guide limits (minimum and
// maximum pulse, declination backlash) apply; the guiding blocks do not, as when centering.
class ReturnToStart {
public:
    // Back means the mean of several readings within this distance, by more than its spread
    // (or after the most readings): well inside a star width, and well above what the
    // correction law can still resolve.
    static constexpr double kTolerancePx = 0.5;
    static constexpr int kSettledReadings = 3;
    // Away from the target one reading decides a correction. Near it, seeing in one reading
    // is as large as what is left, so readings are averaged until their mean is clearly off
    // (or there are this many of them) before the mean is corrected.
    static constexpr double kNearPx = 2.0;
    static constexpr int kMostReadings = 10;
    // The way back may be a few times longer than a guide correction: it is a move asked for,
    // with a calibration just checked, not a reaction to one reading.
    static constexpr float kLongestPulseMs = 2500;
    static constexpr double kLostStarSeconds = 5.0;
    static constexpr double kLimitSeconds = 180.0;
    // Corrections in a row, while the star is still clearly away, that move it less than this
    // share of what they asked for: the mount does not follow.
    static constexpr int kStalledCorrections = 6;
    static constexpr double kFollowedShare = 0.3;

    enum class Status { kIdle, kRunning, kArrived, kStarLost, kNotFollowing, kTimedOut };

    // Starts towards `target` (pixels); the first look waits `settleSeconds`.
    void Begin(PixelPoint target, double now, double settleSeconds);
    // One look at the star, when the last correction has had time to show: a correction while
    // the star is away, the outcome once it is back or cannot get back. `settleSeconds`: the
    // time a stack needs to show a move once it has ended.
    Status Step(const StarSample& star, double now, double settleSeconds, GuideMount& mount);
    // Ends a run without an outcome (cancelled, or handed over to guiding).
    void Stop() { status_ = Status::kIdle; }

    bool Running() const { return status_ == Status::kRunning; }
    Status Outcome() const { return status_; }
    PixelPoint Target() const { return target_; }
    // Distance of the last reading from the target (near it: of the mean of the last
    // readings), pixels; -1 before the first.
    double LastDistance() const { return lastDistance_; }
    int Corrections() const { return corrections_; }

    // What a run that could not get back tells the user.
    std::string FailureText() const;

private:
    Status Finish(Status status);
    void ClearReadings();
    // Sends the correction of an error (pixels); false when the law sends nothing for it.
    bool Correct(double dx, double dy, double now, double settleSeconds, GuideMount& mount);

    Status status_ = Status::kIdle;
    PixelPoint target_;
    double started_ = 0;
    double nextLook_ = 0;
    double lostSince_ = -1;
    double lastDistance_ = -1;
    double commandedPx_ = 0;  // what the last correction asked for; 0: none since
    // Readings near the target since the last correction: count, sums and sums of squares.
    int readings_ = 0;
    double sumX_ = 0;
    double sumY_ = 0;
    double sumXX_ = 0;
    double sumYY_ = 0;
    int corrections_ = 0;
    int stalled_ = 0;
};

}  // namespace corvale
