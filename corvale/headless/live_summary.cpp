/*
 * Builds the plain-text report of a live run from a LiveRunSummary: a title, then one indented
 * line per item, with lines left out for anything that did not happen. For a served sky, whose
 * true pointing belongs to the server, it prints a pointer to the simulator's own tools instead of
 * a number.
 */
#include "corvale/headless/live_summary.h"

#include "platform/c_format.h"

namespace corvale {

namespace {

// Printed for a served sky in place of the true pointing error and the true offset from the start.
constexpr const char* kNotKnownHere =
    "not known here (the served sky's own: corvale-simscope --truth-log, --summary)";

}  // namespace

std::string FormatLiveSummaryText(const LiveRunSummary& s) {
    std::string text = "Corvale live session\n";
    text += "  setup " + s.setupFile + "\n";
    // The 64-bit counts are cast to unsigned long long to match %llu.
    text += FormatC(
        "  camera %d x %d (%s); %llu frames; no new frame on %llu ticks; "
        "reconnected %d times\n",
        s.cameraWidth, s.cameraHeight, s.cameraName.c_str(),
        static_cast<unsigned long long>(s.framesDelivered),
        static_cast<unsigned long long>(s.ticksWithoutFrame), s.cameraReconnects);
    text += FormatC("  mount %s, reconnected %d times\n", s.mountName.c_str(), s.mountReconnects);
    if (!s.opticsNote.empty()) {
        text += "  " + s.opticsNote + "\n";
    }
    if (s.calibrationRan) {
        text +=
            FormatC("  calibration %s after %.1f s\n",
                    s.calibrationCompleted ? "completed" : "NOT completed", s.calibrationSeconds);
    }
    // The RMS and pulse lines appear only when guidedSeconds is positive; the RMS shown is taken
    // about zero.
    if (s.guidedSeconds > 0) {
        text += FormatC("  guided %.1f s: measured RMS E/W %.3f\" N/S %.3f\" total %.3f\"\n",
                        s.guidedSeconds, s.measured.ew, s.measured.ns, s.measured.total);
        text += FormatC("  pulses sent: E/W %d (%.1f s), N/S %d (%.1f s)\n", s.pulses.ewCount,
                        static_cast<double>(s.pulses.ewMs) / 1000.0, s.pulses.nsCount,
                        static_cast<double>(s.pulses.nsMs) / 1000.0);
        if (s.servedSky) {
            text += std::string("  true pointing error: ") + kNotKnownHere + "\n";
        }
    }
    // The true-offset line needs both a served sky and a calibration run.
    if (s.servedSky && s.calibrationRan) {
        text += std::string("  true offset from the starting pointing: ") + kNotKnownHere + "\n";
    }
    for (const std::string& path : s.logFiles) {
        text += "  log " + path + "\n";
    }
    if (!s.viewerGuideLog.empty()) {
        text += "  guide log for log viewers " + s.viewerGuideLog + "\n";
    }
    if (s.logRowsLost > 0) {
        text += FormatC("  guide log rows LOST: %d (disk full or not writable)\n", s.logRowsLost);
    }
    if (!s.failure.empty()) {
        text += "  FAILED: " + s.failure + "\n";
    }
    // Added for every served sky, after any failure line.
    if (s.servedSky) {
        text += "  The served sky's true pointing error: corvale-simscope --truth-log, --summary\n";
    }
    if (s.stopSignal != 0) {
        text += FormatC("  stopped by signal %d\n", s.stopSignal);
    }
    return text;
}

}  // namespace corvale
