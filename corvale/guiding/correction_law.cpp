/*
 * Turns a star's pixel error into guide pulses. CorrectMove projects the error onto the West and
 * North vectors and takes out any shift, then CorrectAlongAxes applies the declination reversal
 * and backlash rules and the aggressions. MoveScope converts the result to milliseconds, applies
 * limits and blocks, books the moves and dispatches them. CorrectionState carries the direction of
 * the last declination correction and the running sums from one call to the next.
 */
#include "corvale/guiding/correction_law.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/numeric_cast.h"

namespace corvale {

namespace {

bool UsableRate(double rate) {
    return rate > 0.0 && std::isfinite(rate);
}

int LimitPulse(int ms, const CorrectionSettings& settings) {
    // Pulses shorter than MinMove are dropped entirely; with the default 30, a 29 ms pulse becomes
    // 0.
    if (std::abs(static_cast<double>(ms)) < settings.MinMove) {
        return 0;
    }
    // A negative MaxMove becomes 0 so the clamp bounds stay ordered; with 900, a 1200 ms pulse
    // becomes 900 and -1200 becomes -900.
    const int max = std::max(0, TruncateToInt(settings.MaxMove));
    return std::clamp(ms, -max, max);
}

// Books backlash compensation as pulse time; nothing when no N/S speed is known.
void BookBacklash(CorrectionState& state, double pixels, double rate) {
    if (UsableRate(rate)) {
        // The sum is truncated on every booking, so fractional milliseconds are lost each time.
        state.NSBacklashPulse = TruncateToInt(state.NSBacklashPulse + pixels / rate * 1000.0);
    }
}

}  // namespace

int PulseMilliseconds(double pixels, double rate) {
    if (!UsableRate(rate)) {
        return 0;
    }
    // E.g. 3 px at 6 px/s gives 500 ms; 2.5 px at 7 px/s gives 357.14, truncated to 357.
    return TruncateToInt(pixels / rate * 1000.0);
}

CorrectionResult MoveScope(double e, double n, bool periodic, const CorrectionContext& context,
                           const Calibration& calibration, const CorrectionSettings& settings,
                           CorrectionState& state, CorrectionDispatcher& dispatcher) {
    int ewMs = LimitPulse(PulseMilliseconds(e, calibration.EWRate), settings);
    int nsMs = LimitPulse(PulseMilliseconds(n, calibration.NSRate), settings);
    // Blocking applies only to guiding and periodic corrections; other moves always pass through.
    if (context.guiding || periodic) {
        if ((settings.BlockN && nsMs > 0) || (settings.BlockS && nsMs < 0)) {
            nsMs = 0;
        }
        if (settings.BlockEW) {
            ewMs = 0;
        }
    }
    // A pulse of 0 ms moved nothing, whatever the rate holds.
    const double cw = ewMs == 0 ? 0.0 : ewMs * static_cast<double>(calibration.EWRate) * 0.001;
    const double cn = nsMs == 0 ? 0.0 : nsMs * static_cast<double>(calibration.NSRate) * 0.001;
    if (periodic) {
        state.QVCorW = SaturateToFloat(cw);
        state.QVCorN = SaturateToFloat(cn);
    } else {
        state.CorW = SaturateToFloat(cw);
        state.CorN = SaturateToFloat(cn);
    }
    state.EWPulse += ewMs;
    state.NSPulse += nsMs;
    state.ETot += cw;
    state.NTot += cn;
    dispatcher.DispatchCorrection(ewMs, nsMs, context.sender, context.referenceMs,
                                  context.statusFlags);
    return CorrectionResult{ewMs, nsMs};
}

CorrectionResult CorrectMove(double dx, double dy, double aR, double aD,
                             const CorrectionContext& context, const Calibration& calibration,
                             const CorrectionSettings& settings, CorrectionState& state,
                             CorrectionDispatcher& dispatcher) {
    // Dot products with the calibrated West and North vectors give the error along each mount axis
    // in pixels.
    double ew = dx * calibration.WestX + dy * calibration.WestY;
    double ns = dx * calibration.NorthX + dy * calibration.NorthY;
    if (context.guiding && calibration.ShiftOn) {
        const double s = calibration.ArcsecPerPixel;
        if (s > 0.0 && std::isfinite(s)) {
            // The shift is converted from arc-seconds to pixels; it is skipped when the scale is
            // not a positive finite number.
            ew -= calibration.ShiftEastArcsec(context.now) / s;
            ns += calibration.ShiftNorthArcsec(context.now) / s;
        }
    }
    return CorrectAlongAxes(ew, ns, aR, aD, context, calibration, settings, state, dispatcher);
}

CorrectionResult CorrectAlongAxes(double ew, double ns, double aR, double aD,
                                  const CorrectionContext& context, const Calibration& calibration,
                                  const CorrectionSettings& settings, CorrectionState& state,
                                  CorrectionDispatcher& dispatcher) {
    // The backlash term enters N unscaled, so it is added after the aggression; without any
    // declination aggression there is no declination correction to compensate.
    double lash = 0.0;
    // A correction that reverses the last declination direction is dropped when it is smaller than
    // DecReversePx; e.g. 0.5 drops -0.3.
    if (ns < 0.0 && state.DecDirPositive) {
        if (settings.DecReversePx > -ns) {
            ns = 0.0;
        } else if (aD != 0.0) {
            lash = -settings.DecLashMinusPx;
            BookBacklash(state, lash, calibration.NSRate);
        }
    } else if (ns > 0.0 && !state.DecDirPositive) {
        if (settings.DecReversePx > ns) {
            ns = 0.0;
        } else if (aD != 0.0) {
            lash = settings.DecLashPlusPx;
            BookBacklash(state, lash, calibration.NSRate);
        }
    }

    const double e = ew * aR;
    // E.g. ns -2 with aD 0.5 and DecLashMinusPx 1 gives n = -1 - 1 = -2.
    double n = ns * aD + lash;
    if (!std::isfinite(n)) {
        n = 0.0;
    }
    // The direction follows n before the pulse limits, so a correction that MoveScope cuts to 0 ms
    // still sets it.
    if (n > 0.0) {
        state.DecDirPositive = true;
    } else if (n < 0.0) {
        state.DecDirPositive = false;
    }
    CorrectionResult result =
        MoveScope(e, n, false, context, calibration, settings, state, dispatcher);
    // lashPx is reported only when a N/S pulse actually went out.
    result.lashPx = result.nsMs != 0 ? lash : 0.0;
    return result;
}

}  // namespace corvale
