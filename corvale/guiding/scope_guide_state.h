#pragma once

#include "corvale/guiding/calibration.h"
#include "corvale/guiding/correction_law.h"
#include "corvale/guiding/dither.h"
#include "corvale/setup/mount_settings.h"
#include "corvale/setup/setup_data.h"
#include "platform/log_sink.h"

namespace corvale {

// The guiding state that the mover owns: the calibration with the guide target and the shift,
// the limits and sums of the correction law, and the dither.
struct ScopeGuideState {
    Calibration calibration;
    CorrectionSettings correction;
    CorrectionState sums;
    DitherState dither;

    // The capture size became known: identity calibration, no blocks, no accumulated
    // corrections.
    void ResetForFrameSize(int width, int height, LogSink* log);

    // The guide target, dither centre and dither target all at (x, y).
    void SetGuideTarget(float x, float y);

    // The part of the setup that Calculate hands the mover.
    void ApplyMountSettings(const MountSettings& settings);

    // The declination backlash values of the setup (arc-seconds) in pixels at scale s.
    void ConvertDecLash(const SetupData& setup, double s);

    void ClearTotals() {
        sums.ETot = 0;
        sums.NTot = 0;
    }
};

}  // namespace corvale
