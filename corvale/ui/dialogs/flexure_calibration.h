#pragma once

#include <string_view>

#include "corvale/telemetry/shared_position_block.h"
#include "corvale/ui/dialogs/flexure_tracker.h"

namespace corvale::dialogs {

inline constexpr std::string_view kMoveEastWestText =
    "Please move scope in approx EW dir,\r\nkeeping star in both views.";
inline constexpr std::string_view kMoveNorthSouthText =
    "Please move scope in approx NS dir,\r\nkeeping star in both views.";
inline constexpr std::string_view kPlaceStarText =
    "Please place the star where you would like it,\r\nand calibration will be complete.";
inline constexpr std::string_view kRemoteStillText =
    "The star of the other Corvale did not move during the flexure calibration, so the "
    "two views cannot be related.  The flexure calibration is unchanged; please try again "
    "and keep the star in both views.";

// What the flexure calibration and "ZeroDelta" need from the program: the two star positions
// of the shared block, waits (during which both instances keep writing their positions), the
// prompts, and the guiding session.
class FlexureHost {
public:
    virtual ~FlexureHost() = default;

    virtual SharedPositionBlock::Position ReadOwn() = 0;
    virtual SharedPositionBlock::Position ReadOther() = 0;
    virtual void Wait(int milliseconds) = 0;
    virtual double Now() = 0;  // seconds of the millisecond counter
    // The calibration prompt: true for OK, false for Cancel.
    virtual bool Ask(std::string_view text) = 0;
    virtual void Tell(std::string_view text) = 0;
    virtual void ShowAveraging(bool shown) = 0;
    // Stops guiding and ends a running mount calibration.
    virtual void StopGuiding() = 0;
};

struct StarMeans {
    ImagePoint local;
    ImagePoint remote;
};

// Means of `count` readings of both stars, `spacingMs` apart.
StarMeans AverageStars(FlexureHost& host, int count, int spacingMs);

// "ZeroDelta": ten readings 250 ms apart become the references.
void ZeroDelta(FlexureTracker& tracker, FlexureHost& host);

enum class FlexureCalibrationResult {
    kCompleted,
    kCancelled,         // a prompt was cancelled
    kRemoteDidNotMove,  // refused with kRemoteStillText; nothing changed
};

// The "Calibrate" button: two moves of the scope relate the other image to this one.
FlexureCalibrationResult CalibrateFlexure(FlexureTracker& tracker, FlexureHost& host);

}  // namespace corvale::dialogs
