/*
 * Formats a simulator run's RunSummary as text or JSON. The text has header lines, a calibration
 * block with found and true values side by side, a meridian-flip line when the mount flipped, a
 * guiding block and any failure. The JSON holds the same fields with nlohmann::json, and writes a
 * sky offset as null when it is not known. SkyOffset::Total gives the length of an offset.
 */
#include "corvale/headless/run_summary.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/c_format.h"

namespace corvale {

namespace {

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

const char* ParityName(bool mirrored) {
    return mirrored ? "mirrored" : "normal";
}

// The label is left-aligned in 27 columns and the three values take 8 columns each, so they fall
// under the heading that GuidingText writes.
std::string RmsLine(const char* label, const AxisRms& rms) {
    return FormatC("  %-27s %8.3f %8.3f %8.3f\n", label, rms.ew, rms.ns, rms.total);
}

nlohmann::json RmsJson(const AxisRms& rms) {
    return {{"ew", rms.ew}, {"ns", rms.ns}, {"total", rms.total}, {"samples", rms.samples}};
}

// For example, east 3 and north -4 give "5.00\" (RA +3.00\", Dec -4.00\")".
std::string OffsetText(const SkyOffset& offset) {
    return FormatC("%.2f\" (RA %+.2f\", Dec %+.2f\")", offset.Total(), offset.east, offset.north);
}

// An unknown offset becomes JSON null rather than zeros.
nlohmann::json OffsetJson(const SkyOffset& offset) {
    if (!offset.known) {
        return nullptr;
    }
    return {{"east", offset.east}, {"north", offset.north}, {"total", offset.Total()}};
}

// A calibration that did not run gets one line. Otherwise the found and true values share rows,
// and the offset and refusal lines appear only when there is something to show.
std::string CalibrationText(const CalibrationSummary& c) {
    if (!c.ran) {
        return "Calibration: not run (the setup's calibration is used)\n";
    }
    std::string text = FormatC("Calibration: %s after %.1f s\n",
                               c.completed ? "completed" : "NOT completed", c.seconds);
    text += "                          found     true\n";
    text += FormatC("  West angle (deg)     %9.2f %8.2f\n", c.westAngleDeg, c.trueWestAngleDeg);
    text +=
        FormatC("  parity               %9s %8s\n", ParityName(c.parity), ParityName(c.trueParity));
    text += FormatC("  E/W rate (px/s)      %9.3f %8.3f\n", c.ewRate, c.trueEwRate);
    text += FormatC("  N/S rate (px/s)      %9.3f %8.3f\n", c.nsRate, c.trueNsRate);
    text += FormatC("  CalFactor            %9.4f\n", c.calFactor);
    text += FormatC("  reversed E/W, N/S    %5s, %s\n", YesNo(c.ewReversed), YesNo(c.nsReversed));
    if (c.trueOffsetFromStart.known) {
        text += "  true pointing at the end from the start: " + OffsetText(c.trueOffsetFromStart) +
                "\n";
    }
    if (!c.refusal.empty()) {
        text += "  " + c.refusal + "\n";
    }
    return text;
}

// The seconds are rounded to whole seconds; the lines for missing frames and a lost star appear
// only when their counts are above zero.
std::string GuidingText(const GuidingSummary& g) {
    if (!g.ran) {
        return "Guiding: not run\n";
    }
    std::string text = FormatC("Guiding: %.0f s\n", g.seconds);
    text += "  RMS, arc-seconds                 E/W      N/S    total\n";
    text += RmsLine("guide error (measured)", g.measured);
    text += RmsLine("true pointing error", g.truePointing);
    text += RmsLine("unguided mount (own wander)", g.unguided);
    text += FormatC("  seeing, per axis            %8.3f\n", g.seeingArcsec);
    if (g.trueMeanOffsetFromStart.known) {
        text += "  mean true offset from the starting pointing: " +
                OffsetText(g.trueMeanOffsetFromStart) + "\n";
    }
    text += FormatC("  pulses: E/W %d (%.1f s), N/S %d (%.1f s); dithers %d\n", g.pulses.ewCount,
                    static_cast<double>(g.pulses.ewMs) / 1000.0, g.pulses.nsCount,
                    static_cast<double>(g.pulses.nsMs) / 1000.0, g.dithers);
    if (g.ticksWithoutFrame > 0) {
        text +=
            FormatC("  no new frame on %d ticks (not measured, no pulses)\n", g.ticksWithoutFrame);
    }
    if (g.ticksWithoutStar > 0) {
        text += FormatC("  star lost on %d ticks\n", g.ticksWithoutStar);
    }
    if (!g.stoppedBecause.empty()) {
        text += "  " + g.stoppedBecause + "\n";
    }
    return text;
}

}  // namespace

// hypot gives the length of the offset, for example 3 east and 4 north gives 5.
double SkyOffset::Total() const {
    return std::hypot(east, north);
}

std::string FormatSummaryText(const RunSummary& s) {
    std::string text =
        FormatC("Corvale headless run on the simulator, scenario \"%s\"\n", s.scenario.c_str());
    // The speed is 0 when the wall time is not positive, which avoids dividing by zero. For
    // example, 600 s simulated in 2.5 s gives 240 times real time.
    const double speed = s.wallSeconds > 0 ? s.simulatedSeconds / s.wallSeconds : 0;
    text +=
        FormatC("  camera %d x %d at %.3f\"/px, %.1f frames/s; %lld frames\n", s.width, s.height,
                s.arcsecPerPixel, s.framesPerSecond, static_cast<long long>(s.frames));
    text += FormatC("  %.1f s simulated in %.2f s (%.0f times real time)\n", s.simulatedSeconds,
                    s.wallSeconds, speed);
    text += "  run folder " + s.folder + "\n";
    text += "  setup " + s.setupFile + "\n";
    for (const std::string& log : s.logFiles) {
        text += "  guide log " + log + "\n";
    }
    if (s.logRowsLost > 0) {
        text += FormatC("  guide log rows LOST: %d (disk full or not writable)\n", s.logRowsLost);
    }
    // '\n' and the text appended apart: "\n" + a temporary string draws a false -Wrestrict
    // from g++ 12 at -O3.
    text += '\n';
    // Blank lines separate the header, calibration and guiding sections.
    text += CalibrationText(s.calibration);
    if (s.flipped) {
        text += "\nMeridian flip: the mount moved to the other side of the pier\n";
    }
    text += '\n';
    text += GuidingText(s.guiding);
    if (!s.failure.empty()) {
        text += "\nFAILED: " + s.failure + "\n";
    }
    return text;
}

// Every field is written even when calibration or guiding did not run. The simulator's true values
// sit under "true", next to what was found. dump(2) indents by two spaces, and a final newline is
// added.
std::string FormatSummaryJson(const RunSummary& s) {
    const CalibrationSummary& c = s.calibration;
    const GuidingSummary& g = s.guiding;
    nlohmann::json json = {
        {"scenario", s.scenario},
        {"folder", s.folder},
        {"setupFile", s.setupFile},
        {"camera",
         {{"arcsecPerPixel", s.arcsecPerPixel},
          {"width", s.width},
          {"height", s.height},
          {"framesPerSecond", s.framesPerSecond},
          {"frames", s.frames}}},
        {"simulatedSeconds", s.simulatedSeconds},
        {"wallSeconds", s.wallSeconds},
        {"flipped", s.flipped},
        {"logFiles", s.logFiles},
        {"logRowsLost", s.logRowsLost},
        {"calibration",
         {{"ran", c.ran},
          {"completed", c.completed},
          {"seconds", c.seconds},
          {"westAngleDeg", c.westAngleDeg},
          {"parity", c.parity},
          {"ewRate", c.ewRate},
          {"nsRate", c.nsRate},
          {"calFactor", c.calFactor},
          {"ewReversed", c.ewReversed},
          {"nsReversed", c.nsReversed},
          {"refusal", c.refusal},
          {"true",
           {{"westAngleDeg", c.trueWestAngleDeg},
            {"parity", c.trueParity},
            {"ewRate", c.trueEwRate},
            {"nsRate", c.trueNsRate},
            {"offsetFromStart", OffsetJson(c.trueOffsetFromStart)}}}}},
        {"guiding",
         {{"ran", g.ran},
          {"seconds", g.seconds},
          {"measuredRms", RmsJson(g.measured)},
          {"truePointingRms", RmsJson(g.truePointing)},
          {"unguidedRms", RmsJson(g.unguided)},
          {"trueMeanOffsetFromStart", OffsetJson(g.trueMeanOffsetFromStart)},
          {"seeingArcsec", g.seeingArcsec},
          {"pulses",
           {{"ewCount", g.pulses.ewCount},
            {"nsCount", g.pulses.nsCount},
            {"ewMs", g.pulses.ewMs},
            {"nsMs", g.pulses.nsMs}}},
          {"dithers", g.dithers},
          {"ticksWithoutStar", g.ticksWithoutStar},
          {"stoppedBecause", g.stoppedBecause},
          {"ticksWithoutFrame", g.ticksWithoutFrame}}},
        {"failure", s.failure},
    };
    return json.dump(2) + "\n";
}

}  // namespace corvale
