#pragma once

#include "corvale/guiding/guide_law.h"
#include "corvale/guiding/guiding_safety_limits.h"
#include "corvale/guiding/seeing_aware_law.h"

namespace corvale {

// Guiding settings that the setup file does not hold.
struct GuidingOptions {
    // The predictive periodic correction; off unless the user switches it on.
    bool CorvaGuiding = false;
    // When a calibration, a star reading or the course of guiding is not to be trusted.
    GuidingSafetyLimits Safety;
    // A session tick or guide step that finds no frame newer than its previous one treats the
    // star as lost: no measured row, no pulse. Off where the engine is a fixture that does not
    // count frames.
    bool RequireNewFrame = false;
    // After a calibration run, the star goes back to where the run started before anything
    // else begins (a per-user setting, on unless the user turns it off).
    bool ReturnAfterCalibration = true;
    // How guide steps correct.
    GuideLaw Law = GuideLaw::kStandard;
    // How the seeing-aware law models the mount and sizes its dead band.
    SeeingAwareSettings SeeingAware;
};

}  // namespace corvale
