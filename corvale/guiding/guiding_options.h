#pragma once

#include "corvale/guiding/guiding_safety_limits.h"

namespace corvale {

// Guiding settings that the setup file does not hold.
struct GuidingOptions {
    // The predictive periodic correction; off unless the user switches it on.
    bool CorvaGuiding = false;
    // When a calibration, a star reading or the course of guiding is not to be trusted.
    GuidingSafetyLimits Safety;
};

}  // namespace corvale
