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
};

}  // namespace starsift
