#pragma once

#include <array>
#include <vector>

#include "corvale/guiding/axis_kalman_filter.h"
#include "corvale/guiding/calibration.h"
#include "corvale/guiding/commanded_moves.h"
#include "corvale/guiding/correction_law.h"
#include "corvale/guiding/seeing_estimate.h"

namespace corvale {

struct SeeingAwareSettings {
    static AxisKalmanSettings SteadyAxis() {
        AxisKalmanSettings steady;
        steady.rateNoise = 1e-6;
        steady.initialRateSigma = 0.05;  // 3"/min: a poorly aligned mount
        return steady;
    }

    // The RA axis carries the worm's periodic error; declination only drifts, slowly changing
    // with the polar alignment and refraction, so its rate wanders far less.
    AxisKalmanSettings ra;
    AxisKalmanSettings dec = SteadyAxis();
    // No correction on an axis while its estimate lies within this many of the estimate's own
    // standard deviations of the target...
    double deadBandSigmas = 1.0;
    // ...or within this fraction of one frame's seeing scatter.
    double deadBandSeeing = 0.0;
    // A declination correction against the direction of the last one must first take up the
    // gears' slack, and the mount does not move while it does. While a known drift is carrying
    // the error back anyway, such a reversal waits for an estimate this many standard
    // deviations away from the target. A drift is known beyond driftSigmas of its own
    // uncertainty.
    double reversalSigmas = 3.0;
    double driftSigmas = 2.0;
    // The part of a commanded move the mount may not have made: rate errors on RA; on
    // declination also slack that the pulse took up instead of moving the mount, most of all
    // when it reverses.
    double moveUncertainty = 0.1;
    double decMoveUncertainty = 0.5;
    double reversalUncertainty = 1.0;
    // The seeing scatter of one measurement (arc-seconds per axis) assumed until it is measured.
    double initialSeeing = 1.0;
    // A star lost for longer than this (clouds) may come back anywhere: its position starts
    // afresh. A shorter loss (a faint star flickering at the detection limit) keeps it.
    double forgetAfterLostSeconds = 5.0;
};

// One frame's own star position, pixels; time in session seconds.
struct SeeingFrame {
    double time = 0;
    bool found = false;
    double x = 0;
    double y = 0;
};

// The seeing-aware guide law: a Kalman filter per calibrated axis (West, North, arc-seconds)
// takes every measured position, shifted by the moves it commanded; once per guide period the
// estimate, carried half a period ahead by its drift rate, is corrected through the standard
// law's limits, blocks and backlash handling when it lies outside a dead band sized by the
// measured seeing. A new guide target (dither, centering) makes the position unknown; the
// drift rates are the mount's and are kept.
class SeeingAwareLaw {
public:
    static constexpr int kWest = 0;
    static constexpr int kNorth = 1;

    explicit SeeingAwareLaw(const SeeingAwareSettings& settings = SeeingAwareSettings{});

    // A new guiding run.
    void Reset();

    // What one guide step measured: the step's own (stacked) reading and, when the frames are
    // at hand, every frame since the previous step. Without a star at this step (lost, or not
    // believable) nothing is taken, and the next reading starts the position afresh.
    void Observe(double now, bool starFound, double x, double y,
                 const std::vector<SeeingFrame>* frames, const Calibration& calibration,
                 double arcsecPerPixel);

    // The correction of a guide step at `now`, for a guide period of `period` seconds: sent
    // through the standard law from its reversal handling on, with aggression 1.
    CorrectionResult Correct(double now, double period, const CorrectionContext& context,
                             const Calibration& calibration, const CorrectionSettings& settings,
                             CorrectionState& state, CorrectionDispatcher& dispatcher);

    // The error along the axis at `now` as the law sees it, with the moves already sent counted
    // as made (arc-seconds; 0 while the position is unknown).
    double Estimate(int axis, double now) const;

    // For displays, logs and tests (arc-seconds).
    const AxisKalmanFilter& Filter(int axis) const { return axes_[Index(axis)].filter; }
    // The seeing scatter of one measurement along the axis, as the filter uses it.
    double Seeing(int axis) const;
    // The error the next correction aims at, and the dead band it had to leave.
    double Aim(int axis) const { return axes_[Index(axis)].aim; }
    double DeadBand(int axis) const { return axes_[Index(axis)].deadBand; }

private:
    struct Axis {
        explicit Axis(const AxisKalmanSettings& settings) : filter(settings) {}
        AxisKalmanFilter filter;
        SeeingEstimate seeing;
        CommandedMoves moves;
        double aim = 0;
        double deadBand = 0;
    };
    static std::size_t Index(int axis) { return axis == kNorth ? 1 : 0; }
    void WatchTarget(const Calibration& calibration);
    void Measure(double time, double x, double y, const Calibration& calibration, double s);
    double MeasurementVariance(const Axis& axis) const;
    void Book(Axis& axis, double now, int ms, double pixels, double s, double uncertainty);

    SeeingAwareSettings settings_;
    std::array<Axis, 2> axes_;
    bool haveTarget_ = false;
    float targetX_ = 0;
    float targetY_ = 0;
    bool starLost_ = false;
    double lostSince_ = 0;
};

}  // namespace corvale
