#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvale/headless/rms_accumulator.h"

namespace corvale {

// Where the mount points against where it pointed at a start, arc-seconds on the sky.
struct SkyOffset {
    bool known = false;
    double east = 0;
    double north = 0;

    double Total() const;
};

// What a calibration run found, beside what the simulator knows to be true.
struct CalibrationSummary {
    bool ran = false;
    bool completed = false;
    double seconds = 0;  // simulated
    double westAngleDeg = 0;
    bool parity = false;
    double ewRate = 0;  // pixels per second
    double nsRate = 0;
    double calFactor = 0;
    bool ewReversed = false;
    bool nsReversed = false;
    std::string refusal;  // why the run's result was not kept, when it was refused

    double trueWestAngleDeg = 0;
    bool trueParity = false;
    double trueEwRate = 0;
    double trueNsRate = 0;
    SkyOffset trueOffsetFromStart;  // the true pointing at the end against at the start
};

// Guide pulses by axis: how many and how long in all.
struct PulseTotals {
    int ewCount = 0;
    int nsCount = 0;
    std::int64_t ewMs = 0;
    std::int64_t nsMs = 0;
};

struct GuidingSummary {
    bool ran = false;
    double seconds = 0;    // simulated
    AxisRms measured;      // the guide error as the program measures it
    AxisRms truePointing;  // the star's true position against the guide target
    AxisRms unguided;      // the mount's own tracking error over the same time (about its mean)
    // The mean true pointing while guiding against the pointing before the calibration (or
    // before guiding, without one).
    SkyOffset trueMeanOffsetFromStart;
    double seeingArcsec = 0;  // the simulator's seeing, RMS per axis
    PulseTotals pulses;
    int dithers = 0;
    int ticksWithoutStar = 0;
    std::string stoppedBecause;  // guiding ended by itself (lost star, runaway guard)
    int ticksWithoutFrame = 0;   // the camera delivered nothing new: no measurement, no pulse
};

struct RunSummary {
    std::string scenario;
    std::string folder;     // run folder
    std::string setupFile;  // the setup file used
    double arcsecPerPixel = 0;
    int width = 0;
    int height = 0;
    double framesPerSecond = 0;
    std::int64_t frames = 0;
    double simulatedSeconds = 0;
    double wallSeconds = 0;
    bool flipped = false;
    std::vector<std::string> logFiles;  // guide logs written
    int logRowsLost = 0;                // guide log rows that could not be written
    CalibrationSummary calibration;
    GuidingSummary guiding;
    std::string failure;  // empty when the run did what it was asked
};

std::string FormatSummaryText(const RunSummary& summary);
std::string FormatSummaryJson(const RunSummary& summary);

}  // namespace corvale
