#pragma once

#include <optional>

namespace corvale {

// Star position relative to the image centre and to the drift reference, arc-seconds.
struct PositionReadout {
    double eastPos = 0;
    double northPos = 0;
    double deltaEast = 0;
    double deltaNorth = 0;
    double distance = 0;
};

// Guide error of this tick and the rmsd over the last 16 guiding ticks, arc-seconds.
struct GuideErrorReadout {
    double ew = 0;
    double ns = 0;
    double ewRmsd = 0;
    double nsRmsd = 0;
    double rmsd = 0;
};

// Drift in arc-seconds per minute; rate and angle (degrees) only while neither guiding nor
// logging.
struct DriftReadout {
    double raDrift = 0;
    double decDrift = 0;
    std::optional<double> rate;
    std::optional<double> angleDeg;
};

// The periodic model: phase in degrees, amplitude of the position in arc-seconds.
struct PeriodicReadout {
    double phaseDeg = 0;
    double amplitude = 0;
};

// Everything one session tick shows. Widths in arc-seconds; yShown counts rows upward.
struct TickReadout {
    double x = 0;
    double y = 0;
    double yShown = 0;
    double fwhm = 0;
    double seeing = 0;
    double intensity = 0;
    double jitterX = 0;  // jitter chart
    double jitterY = 0;
    double positionX = 0;  // position chart: fractions of the frame
    double positionY = 0;
    double starFwhm = 0;  // star chart: widths capped at 8"
    double starIntensity = 0;
    double starSeeing = 0;
    // No frame came since the previous tick: the star values are those of a lost star.
    bool frameMissing = false;
    std::optional<PositionReadout> positions;
    std::optional<GuideErrorReadout> guideError;
    std::optional<DriftReadout> drift;
    std::optional<PeriodicReadout> periodic;
};

// What the main window shows of the session: the GUI fills its fields, charts and check boxes
// from these calls; every one has a default that ignores it.
class SessionView {
public:
    virtual ~SessionView() = default;

    virtual void ShowFrameRate(double /*framesPerSecond*/) {}
    virtual void ShowTick(const TickReadout& /*readout*/) {}
    // The "GuideXY" fields, y counted upward.
    virtual void ShowGuideXY(int /*x*/, int /*yShown*/) {}
    virtual void ShowGuiding(bool /*on*/) {}
    virtual void ShowLocked(bool /*on*/) {}
    virtual void ShowTimeDither(bool /*on*/) {}
    virtual void ShowShift(bool /*on*/) {}
    virtual void ShowCalibrated(bool /*on*/) {}
    // "Center", "GUIDE" and "GuideXY".
    virtual void EnableGuideCommands(bool /*on*/) {}
};

}  // namespace corvale
