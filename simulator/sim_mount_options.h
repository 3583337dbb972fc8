#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::sim {

// Everything that shapes the simulated mount. Angles on the RA axis are given in arc-seconds
// of axis angle (what a star shows at declination 0; at declination d the sky sees cos(d) of
// it); declination offsets are arc-seconds on the sky.
struct SimMountOptions {
    std::string name = "Corvale Simulated Mount";

    // The site.
    double latitudeDeg = 45;
    double longitudeDeg = 0;  // east positive
    double elevationMetres = 0;

    // Pointing at start. A NaN right ascension puts the target one hour west of the meridian.
    double raHours = std::numeric_limits<double>::quiet_NaN();
    double decDeg = 20;
    bool pierWest = false;  // pointing state: false pierEast (0), true pierWest (1)

    // Guide rates at start, fractions of the sidereal rate.
    double guideRateRa = 0.5;
    double guideRateDec = 0.5;

    // Wiring and mechanics.
    bool reverseRa = false;              // East pulses move West and back
    bool reverseDec = false;             // North pulses move South and back
    bool decReversedOnWestPier = false;  // N/S swap while pointing through the pole
    double decBacklashArcsec = 0;        // play taken up whenever declination reverses

    // Tracking errors.
    double periodicAmplitudeArcsec = 0;  // RA axis, sinusoidal
    double periodicPeriodSeconds = 480;
    double periodicPhaseDeg = 0;
    double driftRaArcsecPerMinute = 0;  // RA axis
    double driftDecArcsecPerMinute = 0;

    // What the mount offers.
    bool canPulseGuide = true;
    bool canSetGuideRates = true;
    bool reportsPosition = true;       // false: position, pier side, alt/az are not implemented
    bool reportsZeroPosition = false;  // right ascension and declination always read 0
    bool synchronousPulses = false;    // a driver answers PulseGuide only when the pulse ended
    int maxPulseMs = 30000;            // longer pulses are refused as invalid values
};

// One "key=value" setting, as given on a command line ("--sim dec=45"). Keys are listed by
// SimMountOptionHelp. Returns false with a reason for an unknown key or a bad value, leaving
// `options` unchanged.
bool SetSimMountOption(SimMountOptions& options, std::string_view key, std::string_view value,
                       std::string* error);

// Splits "key=value" and applies it.
bool SetSimMountOption(SimMountOptions& options, std::string_view keyValue, std::string* error);

struct SimOptionHelp {
    std::string key;
    std::string text;  // meaning, unit and default
};

std::vector<SimOptionHelp> SimMountOptionHelp();

}  // namespace corvale::sim
