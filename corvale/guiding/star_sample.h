#pragma once

#include <cstdint>

namespace corvale {

// One reading of the engine's latest results (GetStar and GetStarQuality), widths in pixels.
struct StarSample {
    float x = -1;
    float y = -1;
    float background = 0;
    float fwhm = 0;
    float intensity = 0;
    float seeing = 0;
    float totalIntensity = 0;
    float gaussFwhm = 0;
    std::int32_t saturated = 0;
    float signalToNoise = 0;
    std::int32_t signalPixels = 0;
    float backgroundDeviation = 0;

    bool HasStar() const { return x >= 0.0f && y >= 0.0f; }
};

}  // namespace corvale
