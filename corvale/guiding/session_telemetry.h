#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvale/guiding/calibration.h"
#include "corvale/guiding/star_sample.h"

namespace corvale {

// The values of one session tick or guide step that rows and datagrams are made of. The rest
// (pulse sums, corrections, virtual target, shift, mount position) the writers read from the
// mover's ScopeGuideState and the mount.
struct SessionSnapshot {
    std::uint32_t counterMs = 0;  // millisecond counter of the reading
    double now = 0;               // seconds
    double logTime = 0;           // seconds since logging started
    StarSample star;              // widths in pixels
    double arcsecPerPixel = 1;
    double west = 0;  // offset from the image centre along West and North, arc-seconds
    double north = 0;
    GuideErrorArcsec guideError;  // zero while not guiding
    double raDrift = 0;           // arc-seconds per minute
    double decDrift = 0;
    double periodicAmplitude = 0;  // arc-seconds
    double periodicPhaseDeg = 0;
    double ditherAgeSeconds = 0;
    bool guiding = false;
    bool logging = false;
    bool locked = false;
    bool calibrated = false;
    int guideMode = 1;
    int statusFlags = 0;
};

// Events of the safety checks that a user must hear of, also when far from the screen.
enum class GuidingAlertKind {
    kCalibrationRefused,  // a calibration run was not consistent; the previous one is kept
    kStarLost,            // guiding holds its pulses: no believable star
    kStarBack,            // the star is back; guiding goes on
    kStarLostStop,        // the star stayed lost too long: guiding stopped
    kRunaway,             // the pulses drove the star away: guiding stopped
};

struct GuidingAlert {
    GuidingAlertKind kind = GuidingAlertKind::kStarLost;
    std::string text;
};

// Hook points for the guide logs, the status broadcast and the shared position block. The
// session calls them at the moments the logs and datagrams are due; each has a default that
// does nothing.
class SessionTelemetry {
public:
    virtual ~SessionTelemetry() = default;

    // Every session tick with an engine: "STATUS" then "CAMERA".
    virtual void SendStatus(const SessionSnapshot& /*snapshot*/) {}
    // On the first guiding tick and every eleventh after.
    virtual void SendGuideParms() {}
    // Every session tick while logging.
    virtual void WriteTickRows(const SessionSnapshot& /*snapshot*/) {}
    // Every guide step while logging.
    virtual void WriteGuideStepRows(const SessionSnapshot& /*snapshot*/) {}
    // At the end of every calibration run, completed or not.
    virtual void SendCalInfo(const Calibration& /*calibration*/, bool /*parity*/) {}
    // A line for the guide log while logging ("# Calibration start\n", ...).
    virtual void WriteGuideLogText(std::string_view /*text*/) {}
    // The header block again, with this comment, after a calibration while logging.
    virtual void RewriteGuideLogHeader(std::string_view /*comment*/) {}
    // A safety event (also written to the debug log and, where the user must act, prompted).
    virtual void ReportAlert(const GuidingAlert& /*alert*/) {}
    // Every session tick: the shared position block and the flexure dialog.
    virtual void UpdateSharedPosition(const SessionSnapshot& /*snapshot*/) {}
};

}  // namespace corvale
