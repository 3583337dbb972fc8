#pragma once

namespace starsift {

// The results the engine publishes after every frame.
struct FrameMeasurement {
    float x = -1.0f;
    float y = -1.0f;
    float bkgnd = 0.0f;
    float fwhm = 0.0f;
    float intens = 0.0f;
    float seeing = 0.0f;
    float totIntens = 0.0f;
    float gaussFwhm = 0.0f;
    int saturated = 0;
    float snr = 0.0f;
    int nSignalPixels = 0;
    float backgroundSd = 0.0f;
    int frameCounter = 0;
    int hotPixelCount = 0;
    // This frame's own star before stacking (x and y above are the stack's): position, light
    // above the background, and the fitted FWHM (0 when no fit ran on this frame).
    int frameFound = 0;
    float frameX = -1.0f;
    float frameY = -1.0f;
    float frameFlux = 0.0f;
    float frameFwhm = 0.0f;
};

}  // namespace starsift
