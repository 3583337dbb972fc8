#pragma once

#include <cstddef>
#include <string_view>

namespace corvale {

// The plain values of the status datagrams that Corvale broadcasts and Pelwatch reads. Every
// datagram is one line of ASCII text "DEDUDEZ ASTRO <type> QV 01" followed by its fields.

inline constexpr std::string_view kDatagramPrefix = "DEDUDEZ ASTRO";
inline constexpr std::string_view kDatagramSender = "QV";
inline constexpr std::string_view kDatagramVersion = "01";

// Longest datagram a receiver takes; anything longer is refused as a whole.
inline constexpr std::size_t kMaxDatagramLength = 499;

struct VersionTriple {
    int major = 0;
    int minor = 0;
    int patch = 0;

    friend bool operator==(const VersionTriple&, const VersionTriple&) = default;
};

// "STATUS": the guide star and the guiding state, once per main-loop tick. Positions in camera
// pixels with y counted upward from the bottom row, errors in arc-seconds.
struct StatusFields {
    double xRight = 0;                      // 1: star column
    double yUp = 0;                         // 2: star row from the bottom (height - 1 - row)
    double ew = 0;                          // 3: offset from the image centre along West
    double ns = 0;                          // 4: the same along North
    double ewDec = 0;                       // 5: field 3 with the declination factor
    double intensity = 0;                   // 6
    double fwhm = 0;                        // 7: arc-seconds
    double seeing = 0;                      // 8: arc-seconds
    bool guiding = false;                   // 9, repeated as 22
    double errorWest = 0;                   // 10: written as 0 when not guiding
    double errorNorth = 0;                  // 11: written as 0 when not guiding
    bool locked = false;                    // 12
    int cameraWidth = 0;                    // 13
    int cameraHeight = 0;                   // 14
    int calibrationState = 0;               // 15
    bool pierSideWest = false;              // 16
    double rightAscension = 0;              // 17
    double declination = 0;                 // 18
    double calFocalLength = 0;              // 19: millimetres
    double pixSize = 0;                     // 20: micrometres
    double arcsecPerPixel = 0;              // 21
    VersionTriple corvaleVersion{6, 1, 0};  // 23 to 25
    VersionTriple engineVersion{};          // 26 to 28: 0.0.0 until the engine has answered

    friend bool operator==(const StatusFields&, const StatusFields&) = default;
};

// "CAMERA": exposure and gain with their ranges.
struct CameraFields {
    int exposure = 0;
    int gain = 0;
    int exposureMin = 0;
    int exposureMax = 0;
    int gainMin = 0;
    int gainMax = 0;
};

// "GUIDEPARMS": the guide settings in force.
struct GuideParmsFields {
    double raRate = 0;
    double decRate = 0;
    double raAgg = 0;
    double decAgg = 0;
    double minMove = 0;  // ms
    double maxMove = 0;  // ms
    double decReverse = 0;
    bool nsReversed = false;
    bool ewReversed = false;
};

// "GUIDE": one guide or calibration pulse, sent just before the pulse.
struct GuideFields {
    float nowSeconds = 0;             // millisecond counter / 1000, single precision
    double sinceLogStartSeconds = 0;  // nowSeconds - logging start tick / 1000
    int ewPulseMs = 0;                // + West, - East; 0 in the North/South message
    int nsPulseMs = 0;                // + North, - South; 0 in the East/West message
    int calibrationState = 0;
};

// "CALINFO": the calibration, once it is complete or restored.
struct CalInfoFields {
    double westAngleRadians = 0;
    int parity = 0;
    double westX = 0;
    double westY = 0;
    double northX = 0;
    double northY = 0;
};

}  // namespace corvale
