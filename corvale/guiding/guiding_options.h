#pragma once

namespace corvale {

// Guiding settings that the setup file does not hold.
struct GuidingOptions {
    // The predictive periodic correction; off unless the user switches it on.
    bool CorvaGuiding = false;
    // A session tick or guide step that finds no frame newer than its previous one treats the
    // star as lost: no measured row, no pulse. Off where the engine is a fixture that does not
    // count frames.
    bool RequireNewFrame = false;
};

}  // namespace corvale
