#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvale/telemetry/log_start_time.h"

namespace corvale {

// The session's values that the header block of the full, PECPrep and flexure logs records:
// setup values (named by their keys), the mount's and the calibration's state.
struct LogHeaderSession {
    std::string userName;
    std::string location;
    std::string scopeDesc;
    std::string setupName;  // the current setup file name

    bool ascomConnected = false;  // the group below is written only when connected
    std::string ascomScopeName;   // `ASCOMScopeName`
    std::string ascomFullDriverName;
    double siderealTime = 0;
    double altitude = 0;
    double azimuth = 0;

    int pierSideWest = 0;
    int calibrationState = 0;
    double calibrationStateRotation = 0;
    double calibrationStateRotatorAngle = 0;
    double rotatorAngle = 0;
    bool reverseRotator = false;
    bool asyncPulseGuide = false;
    std::string cameraName;

    double aperture = 0;  // mm
    double fNum = 0;
    double barlow = 0;
    double calFactor = 0;
    double calFNum = 0;
    double calFocalLength = 0;
    double pixSize = 0;  // micrometres
    double arcsecPerPixel = 0;
    int cameraWidth = 0;
    int cameraHeight = 0;

    double rightAscension = 0;
    double declination = 0;
    bool calibrated = false;
    double rotation = 0;  // `Rotation`: the West angle
    int parity = 0;
    bool reverseNS = false;
    bool reverseEW = false;
    double westX = 0;
    double westY = 0;
    double northX = 0;
    double northY = 0;

    double raRate = 0;
    double decRate = 0;
    double raAgg = 0;
    double decAgg = 0;
    double decLashPlus = 0;
    double decLashMinus = 0;
    double decReverse = 0;
    double stackTime = 0;
    double acceptFraction = 0;
    double cameraFrameRate = 0;    // reported by the camera pipeline
    double measuredFrameRate = 0;  // measured by the main loop
    double framesStacked = 0;      // frames stacked per centroid
    double guidePeriod = 0;

    double shiftRateEast = 0;
    double shiftRateNorth = 0;
    bool doShift = false;
    double guideX = 0;
    double guideY = 0;
    bool blockN = false;
    bool blockS = false;
};

// What the writing routine adds: the guiding flag, the comment, the engine mode flags and the
// start (tick in seconds and calendar times).
struct LogHeaderStart {
    bool guiding = false;
    std::optional<std::string> comment;  // none: "NoComment"
    std::uint32_t modeFlags = 0;
    double startSeconds = 0;
    LogStartTime time;
};

enum class LogHeaderVariant { kFull, kPecPrep };

// The header block of comment lines, ending with the variant's own lines.
std::string FormatLogHeader(const LogHeaderSession& session, const LogHeaderStart& start,
                            LogHeaderVariant variant);

// Written before the block in the full and PECPrep logs.
inline constexpr const char* kLogVersionLine = "# Corvale Version 6.1.0\n";
inline constexpr const char* kPecPrepVersionLine = "# For PECPrep Version 1.55 and later\n";

}  // namespace corvale
