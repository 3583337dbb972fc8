/*
 * Runs the flexure calibration, which relates the other instance's star position to this one's,
 * using FlexureHost for readings, waits and prompts. CalibrateFlexure stops guiding and averages
 * both star positions at the start, after an east-west move and after a north-south move. It then
 * solves a mapping from the three pairs, asks where the star should go, and zeroes the tracker
 * there. A cancel at the last prompt returns kCancelled with the new mapping kept but
 * SetCalibrated not called.
 */
#include "corvale/ui/dialogs/flexure_calibration.h"

namespace corvale::dialogs {

namespace {

constexpr int kCalibrationSamples = 10;
constexpr int kCalibrationSpacingMs = 500;
constexpr int kZeroSpacingMs = 250;
constexpr int kSettleMs = 1000;

}  // namespace

// The first reading is taken at once and each later one after a wait, so 10 readings 500 ms apart
// span 4.5 s.
StarMeans AverageStars(FlexureHost& host, int count, int spacingMs) {
    StarMeans sum;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            host.Wait(spacingMs);
        }
        const SharedPositionBlock::Position own = host.ReadOwn();
        const SharedPositionBlock::Position other = host.ReadOther();
        sum.local.x += own.column;
        sum.local.y += own.row;
        sum.remote.x += other.column;
        sum.remote.y += other.row;
    }
    // A count of zero or less divides by 1 instead of by zero.
    const double n = count > 0 ? count : 1;
    return {{sum.local.x / n, sum.local.y / n}, {sum.remote.x / n, sum.remote.y / n}};
}

void ZeroDelta(FlexureTracker& tracker, FlexureHost& host) {
    const StarMeans means = AverageStars(host, kCalibrationSamples, kZeroSpacingMs);
    tracker.Zero(means.local, means.remote, host.Now());
}

FlexureCalibrationResult CalibrateFlexure(FlexureTracker& tracker, FlexureHost& host) {
    host.StopGuiding();
    CalibrationPositions positions;
    // Step 0 has no prompt because it measures the starting position.
    const std::string_view prompts[3] = {{}, kMoveEastWestText, kMoveNorthSouthText};
    for (int step = 0; step < 3; ++step) {
        if (step > 0) {
            if (!host.Ask(prompts[step])) {
                return FlexureCalibrationResult::kCancelled;
            }
            // A one-second wait after each OK lets the scope come to rest before averaging.
            host.Wait(kSettleMs);
        }
        host.ShowAveraging(true);
        const StarMeans means = AverageStars(host, kCalibrationSamples, kCalibrationSpacingMs);
        host.ShowAveraging(false);
        // Only the local mean goes through the tracker geometry; the remote mean is stored as
        // read.
        positions.local[step] = ProjectLocal(means.local, tracker.Geometry());
        positions.remote[step] = means.remote;
    }
    const std::optional<RemoteMapping> mapping = SolveRemoteMapping(positions);
    // With no mapping, the user is told and the tracker is left untouched.
    if (!mapping) {
        host.Tell(kRemoteStillText);
        return FlexureCalibrationResult::kRemoteDidNotMove;
    }
    tracker.SetMapping(*mapping);
    if (!host.Ask(kPlaceStarText)) {
        return FlexureCalibrationResult::kCancelled;
    }
    host.Wait(kSettleMs);
    // The references are the mean of ten readings 250 ms apart, taken after the final settle wait.
    ZeroDelta(tracker, host);
    tracker.SetCalibrated();
    return FlexureCalibrationResult::kCompleted;
}

}  // namespace corvale::dialogs
