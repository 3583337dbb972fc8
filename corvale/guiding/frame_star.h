#pragma once

#include <cstdint>

namespace corvale {

// The star as measured on one analysed frame, before any stacking.
struct FrameStar {
    std::int64_t frame = 0;  // the engine's frame counter
    double time = 0;         // seconds on the session clock when the frame was analysed
    bool found = false;
    double x = 0;  // pixels: this frame's own star position, not the stack's
    double y = 0;
    double flux = 0;  // the star's total intensity above background on this frame
    double fwhm = 0;  // pixels, 0 when unknown
};

}  // namespace corvale
