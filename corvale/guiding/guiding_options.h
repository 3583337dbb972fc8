#pragma once

namespace corvale {

// Guiding settings that the setup file does not hold.
struct GuidingOptions {
    // The predictive periodic correction; off unless the user switches it on.
    bool CorvaGuiding = false;
};

}  // namespace corvale
