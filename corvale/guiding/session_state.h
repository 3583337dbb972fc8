#pragma once

#include <array>
#include <cstdint>

#include "corvale/guiding/line_fit.h"
#include "corvale/guiding/periodic_fit.h"

namespace corvale {

// The guiding session of the main window. Times are values of the millisecond counter (Ms),
// of the process clock (Clock), or session seconds.
struct SessionState {
    static constexpr int kErrorRingSize = 16;

    bool Guiding = false;
    bool Logging = false;
    bool Locked = false;
    bool TimeDither = false;
    bool ShiftOn = false;
    int GuideMode = 1;  // 1 "A", 2 "B", 3 "C"
    int CalibMode = 0;
    bool Calibrated = false;
    bool CalibrationInProgress = false;
    std::uint32_t LogStartMs = 0;
    std::uint32_t GuideStartMs = 0;
    std::int64_t LastDitherClock = 0;
    std::int64_t FrameRateClock = 0;
    std::int32_t LastFrameCount = 0;
    double FrameRate = 0;  // frames per second
    bool TickEnabled = false;
    bool TickIdle = true;

    double EastPos = 0;  // arc-seconds
    double NorthPos = 0;
    double EastRef = 0;
    double NorthRef = 0;
    double DeltaEast = 0;
    double DeltaNorth = 0;
    double JitterRefX = 50;  // pixels
    double JitterRefY = 50;

    std::array<double, kErrorRingSize> ErrorRingEW{};  // squared errors, arc-seconds squared
    std::array<double, kErrorRingSize> ErrorRingNS{};
    int ErrorRingIndex = 0;
    int GuideParmsCountdown = 0;

    DriftFit Drift;
    PeriodicFit Periodic;

    // The next start of guiding takes its target from the "GuideXY" fields (the setup's
    // GuideX and GuideY).
    bool UseTypedTarget = false;

    // A pause asked for from outside: guide steps send no pulses; with ReadsPaused they do
    // not even read the star.
    bool PulsesPaused = false;
    bool ReadsPaused = false;

    // Mount position where guiding last started, hours and degrees.
    bool HaveGuideCoordinates = false;
    double GuideRA = 0;
    double GuideDec = 0;

    // The main window's copy of the engine's mode flag word.
    std::uint32_t ModeFlags = 0;

    // ResetDrift in progress: ticks still to average and their sums.
    int ResetDriftTicksLeft = 0;
    double ResetDriftSumEast = 0;
    double ResetDriftSumNorth = 0;
};

}  // namespace corvale
