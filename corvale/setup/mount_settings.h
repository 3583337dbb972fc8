#pragma once

namespace corvale {

// The part of the setup that Calculate copies into the mount driver.
struct MountSettings {
    float RARate = 0.5f;  // guide rates, fractions of the sidereal rate
    float DecRate = 0.5f;
    bool NSReversed = false;  // swap North/South when sending
    bool EWReversed = false;  // swap East/West when sending
    bool ViewParity = false;
    bool BlockN = false;
    bool BlockS = false;
    bool BlockEW = false;
    float Declination = 20;     // degrees
    float MinMove = 30;         // ms
    float MaxMove = 900;        // ms
    float DitherSigma = 3;      // pixels
    float DitherMaxRadius = 6;  // pixels
};

}  // namespace corvale
