#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvale/headless/rms_accumulator.h"
#include "corvale/headless/run_summary.h"

namespace corvale {

// What a live run (a setup's devices, or a served sky) did, as far as the program can see: a
// served sky's true pointing is the server's to tell, so it is said to be unknown here rather
// than shown as zero.
struct LiveRunSummary {
    std::string setupFile;
    int cameraWidth = 0;
    int cameraHeight = 0;
    std::string cameraName;
    std::uint64_t framesDelivered = 0;
    std::uint64_t ticksWithoutFrame = 0;
    int cameraReconnects = 0;
    std::string mountName;
    int mountReconnects = 0;
    std::string opticsNote;  // how the setup's image scale was fitted to the sky; empty: not

    bool calibrationRan = false;
    bool calibrationCompleted = false;
    double calibrationSeconds = 0;
    double guidedSeconds = 0;  // 0: no guiding
    AxisRms measured;
    PulseTotals pulses;  // the pulses the mount took while guiding

    bool servedSky = false;
    std::vector<std::string> logFiles;
    std::string viewerGuideLog;  // the guide log for log viewers; empty: none
    int logRowsLost = 0;
    std::string failure;
    int stopSignal = 0;
};

std::string FormatLiveSummaryText(const LiveRunSummary& summary);

}  // namespace corvale
