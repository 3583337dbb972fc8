/*
 * A per-axis estimate-and-correct guide law. Observe turns star positions into West and North
 * errors in arc-seconds and feeds each axis's Kalman filter and seeing estimate. Correct forecasts
 * each axis, sets a dead band, sends the wanted move through CorrectAlongAxes and books what was
 * actually sent as a commanded move. Later measurements are shifted by those booked moves, so the
 * filter follows the mount's own motion rather than the corrections. Both paths call WatchTarget
 * first, so a moved guide target clears the filter positions before they are used.
 */
#include "corvale/guiding/seeing_aware_law.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvale {

SeeingAwareLaw::SeeingAwareLaw(const SeeingAwareSettings& settings)
    : settings_(settings), axes_{Axis(settings.ra), Axis(settings.dec)} {}

// Rebuilds from the stored settings, dropping filters, seeing, booked moves, the remembered target
// and the lost state.
void SeeingAwareLaw::Reset() {
    *this = SeeingAwareLaw(settings_);
}

// The first call only records the target; any later change calls ForgetPosition on both axis
// filters.
void SeeingAwareLaw::WatchTarget(const Calibration& calibration) {
    const bool moved = calibration.GuideTargetX != targetX_ || calibration.GuideTargetY != targetY_;
    if (haveTarget_ && moved) {
        for (Axis& axis : axes_) {
            axis.filter.ForgetPosition();
        }
    }
    haveTarget_ = true;
    targetX_ = calibration.GuideTargetX;
    targetY_ = calibration.GuideTargetY;
}

// The filter uses the white variance once seeing is known; before that, initialSeeing squared, for
// example 1.0 arcsec² at the default.
double SeeingAwareLaw::MeasurementVariance(const Axis& axis) const {
    if (axis.seeing.Known()) {
        return axis.seeing.WhiteVariance();
    }
    return settings_.initialSeeing * settings_.initialSeeing;
}

// Reports the square root of Variance, not of the white variance that MeasurementVariance hands
// the filter.
double SeeingAwareLaw::Seeing(int axis) const {
    const Axis& a = axes_[Index(axis)];
    return a.seeing.Known() ? std::sqrt(a.seeing.Variance()) : settings_.initialSeeing;
}

void SeeingAwareLaw::Measure(double time, double x, double y, const Calibration& calibration,
                             double s) {
    const PixelPoint target = calibration.VirtualTarget(time);
    const double dx = x - target.x;
    const double dy = y - target.y;
    // Projects the offset from the virtual target at the frame's own time onto the West and North
    // directions and scales it to arc-seconds.
    const double values[2] = {(dx * calibration.WestX + dy * calibration.WestY) * s,
                              (dx * calibration.NorthX + dy * calibration.NorthY) * s};
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        Axis& axis = axes_[i];
        // A non-finite value skips only that axis; the other is still measured.
        if (!std::isfinite(values[i])) {
            continue;
        }
        // Moves commanded up to this time are applied to the filter before the update, so the
        // reading is compared with a position that already includes them.
        const CommandedMoves::Step step = axis.moves.Advance(time);
        axis.filter.Shift(step.displacement, step.variance);
        // Without the moves the position wanders only as slowly as the mount does.
        axis.seeing.Add(time, values[i] - axis.moves.DisplacementAt(time));
        axis.filter.Update(time, values[i], MeasurementVariance(axis));
    }
}

void SeeingAwareLaw::Observe(double now, bool starFound, double x, double y,
                             const std::vector<SeeingFrame>* frames, const Calibration& calibration,
                             double arcsecPerPixel) {
    WatchTarget(calibration);
    // !(s > 0) also rejects NaN; the target is still watched before returning.
    if (!(arcsecPerPixel > 0.0) || !std::isfinite(arcsecPerPixel)) {
        return;
    }
    if (!starFound) {
        // Only the first missing star sets lostSince_, so the loss is timed from its start.
        if (!starLost_) {
            starLost_ = true;
            lostSince_ = now;
        }
        return;
    }
    // A star at the detection limit shows on few frames, and those it shows on are the ones
    // where noise lifted it: the engine's stack measures it better.
    std::size_t found = 0;
    if (frames != nullptr) {
        for (const SeeingFrame& frame : *frames) {
            found += frame.found ? 1 : 0;
        }
    }
    // The star was found on fewer than half the frames: for example 2 of 5 gives 4 < 5.
    const bool fewFrames = frames != nullptr && found * 2 < frames->size();
    // After a loss, without frames, or with few found frames, only the stacked reading at `now` is
    // measured; a loss longer than forgetAfterLostSeconds first clears the positions.
    if (starLost_ || frames == nullptr || fewFrames) {
        // Frames of the lost time may show anything; the believed reading starts afresh.
        if (starLost_ && now - lostSince_ > settings_.forgetAfterLostSeconds) {
            for (Axis& axis : axes_) {
                axis.filter.ForgetPosition();
            }
        }
        starLost_ = false;
        Measure(now, x, y, calibration, arcsecPerPixel);
        return;
    }
    // Otherwise each found frame is measured at its own time, and the stacked reading is not used.
    for (const SeeingFrame& frame : *frames) {
        if (frame.found) {
            Measure(frame.time, frame.x, frame.y, calibration, arcsecPerPixel);
        }
    }
}

// A zero pulse books nothing. For example 2 px at 1.5"/px with uncertainty 0.1 books -3" over the
// pulse's length, with variance 0.09.
void SeeingAwareLaw::Book(Axis& axis, double now, int ms, double pixels, double s,
                          double uncertainty) {
    if (ms == 0) {
        return;
    }
    // A correction moves the star against the error it corrects.
    const double effect = -pixels * s;
    const double unknown = uncertainty * pixels * s;
    axis.moves.Add(now, std::abs(ms) * 0.001, effect, unknown * unknown);
}

// Counts moves still pending as made; gives 0 while the position is unknown or the sum is not
// finite.
double SeeingAwareLaw::Estimate(int axis, double now) const {
    const Axis& a = axes_[Index(axis)];
    if (!a.filter.PositionKnown()) {
        return 0.0;
    }
    const double position = a.filter.ForecastAt(now).position + a.moves.Pending();
    return std::isfinite(position) ? position : 0.0;
}

CorrectionResult SeeingAwareLaw::Correct(double now, double period,
                                         const CorrectionContext& context,
                                         const Calibration& calibration,
                                         const CorrectionSettings& settings, CorrectionState& state,
                                         CorrectionDispatcher& dispatcher) {
    WatchTarget(calibration);
    const double s = calibration.ArcsecPerPixel;
    const bool usableScale = s > 0.0 && std::isfinite(s);
    // Half the period, with a negative period taken as 0 and a non-finite one as 0: a 2 s period
    // leads the aim by 1 s.
    const double lead = std::isfinite(period) ? std::max(period, 0.0) * 0.5 : 0.0;
    double wanted[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        Axis& axis = axes_[i];
        const AxisKalmanFilter::Forecast forecast = axis.filter.ForecastAt(now);
        // Aim at the mean error of the coming period: the moves already sent will have been
        // made, and the drift goes on while it runs.
        axis.aim = forecast.position + axis.moves.Pending() + axis.filter.Rate() * lead;
        const double sigma = std::sqrt(forecast.variance);
        double sigmas = settings_.deadBandSigmas;
        // A positive north error is corrected by a positive (North) pulse.
        const bool reversing = i == kNorth && (axis.aim > 0.0) != state.DecDirPositive;
        const double rate = axis.filter.Rate();
        const bool driftKnown =
            std::fabs(rate) > settings_.driftSigmas * std::sqrt(axis.filter.RateVariance());
        // Only when a known drift is already carrying the error back does a reversal wait for
        // reversalSigmas.
        if (reversing && driftKnown && rate * axis.aim < 0.0) {
            sigmas = std::max(sigmas, settings_.reversalSigmas);
        }
        // For example sigma 0.4" with sigmas 1 gives a 0.4" band, and an aim of 0.3" sends
        // nothing; with deadBandSeeing at its default of 0, only the sigma term counts.
        axis.deadBand =
            std::max(sigmas * sigma, settings_.deadBandSeeing * Seeing(static_cast<int>(i)));
        if (usableScale && std::isfinite(axis.aim) && std::fabs(axis.aim) > axis.deadBand) {
            wanted[i] = axis.aim / s;
        }
    }
    // Kept to tell afterwards whether this pulse reversed the declination direction.
    const bool wasNorth = state.DecDirPositive;
    CorrectionResult sent = CorrectAlongAxes(wanted[0], wanted[1], 1.0, 1.0, context, calibration,
                                             settings, state, dispatcher);
    // Without a usable scale nothing was wanted, and nothing is booked.
    if (!usableScale) {
        return sent;
    }
    const double westPx = sent.ewMs * static_cast<double>(calibration.EWRate) * 0.001;
    const double northPx = sent.nsMs * static_cast<double>(calibration.NSRate) * 0.001;
    // The backlash compensation takes up slack; only the rest moves the star.
    double madeNorth = northPx - sent.lashPx;
    if (madeNorth * northPx <= 0.0) {
        madeNorth = 0.0;
    }
    // A reversal is booked with reversalUncertainty, since more of the pulse may have gone into
    // slack.
    const bool reversed = sent.nsMs != 0 && state.DecDirPositive != wasNorth;
    Book(axes_[kWest], now, sent.ewMs, westPx, s, settings_.moveUncertainty);
    Book(axes_[kNorth], now, sent.nsMs, madeNorth, s,
         reversed ? settings_.reversalUncertainty : settings_.decMoveUncertainty);
    return sent;
}

}  // namespace corvale
