#pragma once

#include <deque>
#include <functional>

#include "corvale/guiding/line_fit.h"
#include "corvale/telemetry/flexure_source.h"
#include "corvale/ui/dialogs/flexure_math.h"

namespace corvale::dialogs {

// What the flexure dialog shows after an update.
struct FlexureView {
    WestNorth local;     // this star's change since the reference
    WestNorth remote;    // the other star's change, mapped onto West/North
    WestNorth smoothed;  // the delta, averaged over the fast window
    double distance = 0;
    double rateAngle = 0;  // radians
    double rate = 0;       // arc-seconds per minute
};

// The flexure measurement: this instance's star against the second instance's, both taken
// from their reference positions, fitted over a slow (240 s) and a fast (5 s) window.
class FlexureTracker final : public FlexureSource {
public:
    static constexpr double kSlowWindow = 240.0;
    static constexpr double kFastWindow = 5.0;

    // `geometry` is read on every update (the calibration and image scale change under it).
    FlexureTracker(std::function<LocalGeometry()> geometry, double timeBase);

    void Update(double t, SharedPositionBlock::Position own,
                SharedPositionBlock::Position other) override;
    FlexureReading Latest() const override { return reading_; }

    // New references (the "ZeroDelta" means): the fits start over.
    void Zero(ImagePoint localReference, ImagePoint remoteReference, double now);

    void SetMapping(const RemoteMapping& mapping) { mapping_ = mapping; }
    const RemoteMapping& Mapping() const { return mapping_; }
    void SetCalibrated() { calibrated_ = true; }
    bool Calibrated() const { return calibrated_; }

    LocalGeometry Geometry() const { return geometry_(); }
    const FlexureView& View() const { return view_; }
    ImagePoint LocalReference() const { return localReference_; }
    ImagePoint RemoteReference() const { return remoteReference_; }
    double TimeBase() const { return timeBase_; }

private:
    struct TimedDelta {
        double t;
        WestNorth delta;
    };

    std::function<LocalGeometry()> geometry_;
    double timeBase_;
    ImagePoint localReference_;
    ImagePoint remoteReference_;
    RemoteMapping mapping_;
    bool calibrated_ = false;
    LineFit slowX_{kSlowWindow};
    LineFit slowY_{kSlowWindow};
    bool slowStarted_ = false;
    double slowOrigin_ = 0;  // time of the slow fit's first sample
    std::deque<TimedDelta> fast_;
    FlexureView view_;
    FlexureReading reading_;
};

}  // namespace corvale::dialogs
