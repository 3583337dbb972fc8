#pragma once

#include <string_view>

#include "corvale/guiding/star_sample.h"

namespace corvale {

// One guide step as it happened: the star against the target, the error on the mount axes
// and the pulses sent for it.
struct GuideStepReport {
    double now = 0;  // session seconds
    StarSample star;
    bool haveStar = false;
    double targetX = 0;  // pixels
    double targetY = 0;
    double dx = 0;  // star - target, camera pixels
    double dy = 0;
    double westPx = 0;  // error along West and North, pixels (shift taken out)
    double northPx = 0;
    double correctionWestPx = 0;  // what the correction law asked the mount to move, pixels
    double correctionNorthPx = 0;
    int ewMs = 0;  // pulses sent: positive West / North
    int nsMs = 0;
    bool pulsesHeld = false;  // the pulses were held back (paused)
};

// One step of a calibration run while a leg is under way.
struct CalibrationStepReport {
    const char* direction = "";  // "East", "West", "North"
    int step = 0;                // steps of this leg so far, from 1
    double x = 0;                // star, pixels
    double y = 0;
    double dx = 0;  // from the start of the leg, pixels
    double dy = 0;
    double distance = 0;
};

// What the session tells observers (the guider protocol server, the viewer log) as it happens.
// Every member has a default that does nothing; all run on the event thread.
class GuidingEventListener {
public:
    virtual ~GuidingEventListener() = default;
    // Guiding started with its target at (x, y) pixels, or stopped.
    virtual void OnGuidingStarted(double /*targetX*/, double /*targetY*/) {}
    virtual void OnGuidingStopped() {}
    virtual void OnGuideStep(const GuideStepReport& /*report*/) {}
    virtual void OnCalibrationStarted() {}
    virtual void OnCalibrationStep(const CalibrationStepReport& /*report*/) {}
    // Every run ends exactly once: completed, or with the reason it stopped.
    virtual void OnCalibrationEnded(bool /*completed*/, std::string_view /*reason*/) {}
};

}  // namespace corvale
