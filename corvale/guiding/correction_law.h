#pragma once

#include <cstdint>

#include "corvale/guiding/calibration.h"
#include "corvale/guiding/guide_pulse_reporter.h"

namespace corvale {

// Limits and compensation of the correction law, in the units the law works in.
struct CorrectionSettings {
    float MinMove = 30;   // ms
    float MaxMove = 900;  // ms
    bool BlockN = false;
    bool BlockS = false;
    bool BlockEW = false;
    float DecLashPlusPx = 0;  // pixels
    float DecLashMinusPx = 0;
    float DecReversePx = 0;
};

// What the law remembers and sums up between corrections.
struct CorrectionState {
    bool DecDirPositive = true;  // the last non-zero declination correction went North
    int EWPulse = 0;             // ms, signed sums since the last log row
    int NSPulse = 0;
    int NSBacklashPulse = 0;
    double ETot = 0;  // pixels, accumulated corrections
    double NTot = 0;
    float CorW = 0;  // pixels, last guide correction
    float CorN = 0;
    float QVCorW = 0;  // pixels, last periodic correction
    float QVCorN = 0;
};

// Sends a pair of correction pulses that the law has limited and blocked already: positive
// ewMs West, negative East; positive nsMs North, negative South. The mover implements it.
class CorrectionDispatcher {
public:
    virtual ~CorrectionDispatcher() = default;
    virtual void DispatchCorrection(int ewMs, int nsMs, GuidePulseReporter* sender,
                                    std::uint32_t referenceMs, int statusFlags) = 0;
};

// Where a correction comes from and what may apply to it.
struct CorrectionContext {
    bool guiding = false;  // shift and blocking apply
    GuidePulseReporter* sender = nullptr;
    std::uint32_t referenceMs = 0;
    int statusFlags = 0;
    double now = 0;  // seconds, for the shift
};

// The pulses one correction produced (after limits and blocks).
struct CorrectionResult {
    int ewMs = 0;
    int nsMs = 0;
    double lashPx = 0;  // declination backlash compensation inside nsMs, signed pixels
};

// Converts pixel corrections along West (E) and North (N) into pulses: limits, blocking,
// bookkeeping, then dispatch. `periodic` marks the periodic-correction path.
CorrectionResult MoveScope(double e, double n, bool periodic, const CorrectionContext& context,
                           const Calibration& calibration, const CorrectionSettings& settings,
                           CorrectionState& state, CorrectionDispatcher& dispatcher);

// The full law for a pixel error (dx, dy) of the star against its target, with the E/W and N/S
// aggressions aR and aD.
CorrectionResult CorrectMove(double dx, double dy, double aR, double aD,
                             const CorrectionContext& context, const Calibration& calibration,
                             const CorrectionSettings& settings, CorrectionState& state,
                             CorrectionDispatcher& dispatcher);

// The law from step 3 on, for an error already projected on West and North (pixels) with any
// shift taken out.
CorrectionResult CorrectAlongAxes(double ew, double ns, double aR, double aD,
                                  const CorrectionContext& context, const Calibration& calibration,
                                  const CorrectionSettings& settings, CorrectionState& state,
                                  CorrectionDispatcher& dispatcher);

// Milliseconds of pulse that move the image `pixels` at `rate` pixels per second, truncated;
// 0 when the rate cannot move the image (zero, negative or not a number).
int PulseMilliseconds(double pixels, double rate);

}  // namespace corvale
