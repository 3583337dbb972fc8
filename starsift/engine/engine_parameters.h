/*
 * Plain settings with their starting values and two size limits; nothing here checks ranges, so
 * the values are used as they are set.
 */
#pragma once

#include <cstdint>
#include <string>

namespace starsift {

inline constexpr int kMaxStackDepth = 60;
inline constexpr int kMaxObserverTextLength = 127;

// Every engine setting written through the filter interface, with its defaults at creation.
struct EngineParameters {
    int nFrames = 15;
    float acceptFraction = 0.75f;
    int starThresh = 0;
    float frameRate = 0.0f;
    uint32_t modeFlags = 0;
    int8_t contrastLevel = 0;
    bool dumpRequest = false;
    // The default lock point 320, 240 is the centre of the default 640 x 480 frame.
    int lockX = 320;
    int lockY = 240;
    int lockRadius = 30;
    bool holdStack = false;
    int holdCount = 0;
    int guideTargetX = 50;
    int guideTargetY = 50;
    float westAngle = 0.0f;
    float northAngle = 1.570795f;
    int displayLow = 1;
    int displayHigh = 256;
    float fNumber = 10.0f;
    float obstruction = 0.3f;
    float pixelSize = 5.6f;
    float aperture = 0.0f;
    float airyFwhm = 0.0f;
    float wavelength = 0.59f;
    float raHours = 0.0f;
    float decDegrees = 0.0f;
    std::string userName;
    std::string scopeDesc;
    std::string location;
    // A 640-wide frame is exactly the reference width in display_scale.cpp, so the default zoom
    // scale is 1.
    int width = 640;
    int height = 480;
};

}  // namespace starsift
