/*
 * Keeps the parts of the guiding state in step when the frame size, guide target or mount settings
 * change, and turns the setup's declination backlash into pixels.
 */
#include "corvale/guiding/scope_guide_state.h"

#include <cmath>

#include "platform/numeric_cast.h"

namespace corvale {

// The blocks and correction totals are cleared together with the calibration reset, so none
// carries over from the old frame size.
void ScopeGuideState::ResetForFrameSize(int width, int height, LogSink* log) {
    calibration.ResetForFrameSize(width, height, log);
    correction.BlockN = false;
    correction.BlockS = false;
    correction.BlockEW = false;
    ClearTotals();
}

void ScopeGuideState::SetGuideTarget(float x, float y) {
    calibration.GuideTargetX = x;
    calibration.GuideTargetY = y;
    dither.CentreOn(x, y);
}

void ScopeGuideState::ApplyMountSettings(const MountSettings& settings) {
    correction.MinMove = settings.MinMove;
    correction.MaxMove = settings.MaxMove;
    correction.BlockN = settings.BlockN;
    correction.BlockS = settings.BlockS;
    correction.BlockEW = settings.BlockEW;
    calibration.NSReversed = settings.NSReversed;
    calibration.EWReversed = settings.EWReversed;
    dither.DitherSigma = settings.DitherSigma;
    dither.DitherMaxRadius = settings.DitherMaxRadius;
}

// A scale that is not positive or not finite falls back to 1, taking the setup values as pixels
// unchanged. For example DecLashPlus 3 at s 1.5 gives 2 px; each quotient is stored as a float
// through SaturateToFloat.
void ScopeGuideState::ConvertDecLash(const SetupData& setup, double s) {
    const double scale = (s > 0.0 && std::isfinite(s)) ? s : 1.0;
    correction.DecLashPlusPx = SaturateToFloat(setup.DecLashPlus / scale);
    correction.DecLashMinusPx = SaturateToFloat(setup.DecLashMinus / scale);
    correction.DecReversePx = SaturateToFloat(setup.DecReverse / scale);
}

}  // namespace corvale
