/*
 * Turns the log row structs into text lines for the full, PECPrep, short and flexure logs, each
 * through FormatText with a printf-style pattern and a matching value list. It also provides the
 * clamped secant that scales east-west values by declination, and the centroid mode taken from the
 * engine's mode flags.
 */
#include "corvale/telemetry/log_rows.h"

#include <cmath>

#include "common/text_format.h"

namespace corvale {

// The conversions and the value list must agree in order and type, position by position: the int
// and bool fields go to %d, tDither, minMove and maxMove to %.1f, ra and dec to %.8f, and the rest
// to %.3f.
std::string FormatFullLogRow(const FullLogRow& r) {
    const auto guided = [&](double value) { return r.guiding ? value : 0.0; };
    return FormatText(
        "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,"
        "%.3f,%.3f,%.3f,%.3f,%.3f,%d,%.3f,%.3f,%.3f,%.3f,%d,%d,%.3f,%d,%d,%.3f,%.3f,%.3f,%.3f,%d,"
        "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%d,%d,%d,%.1f,%d,%d,%.8f,%.8f,%.3f,%.3f,%.1f,%.1f,%d\n",
        {r.time,
         guided(r.dw),
         guided(r.dn),
         guided(r.dwdec),
         r.x,
         r.y,
         r.ew,
         r.ns,
         r.ewdec,
         r.fwhm,
         r.intens,
         guided(r.corW),
         guided(r.corN),
         guided(r.qvCorW),
         guided(r.qvCorN),
         guided(r.eTot),
         guided(r.nTot),
         r.qvAmp,
         r.qvPhase,
         r.raDrift,
         r.decDrift,
         r.raAgg,
         r.decAgg,
         r.qv,
         r.guidePeriod,
         r.decLashPlus,
         r.decLashMinus,
         r.decReverse,
         r.markLogA,
         r.markLogB,
         r.seeing,
         r.guideMode,
         r.centroidMode,
         r.bkgnd,
         r.totIntens,
         r.gaussFwhm,
         r.snr,
         r.nSignalPixels,
         r.backgroundSd,
         r.ambTemp,
         r.skyTemp,
         guided(r.shiftE),
         guided(r.shiftN),
         r.virtualX,
         r.virtualY,
         r.ewPulse,
         r.nsPulse,
         r.nsBacklashPulse,
         r.tDither,
         r.guiding,
         r.locked,
         r.ra,
         r.dec,
         r.raRate,
         r.decRate,
         r.minMove,
         r.maxMove,
         r.westPierSide});
}

// Tab-separated in the order of kPecPrepColumnLine. Plain %f prints six decimals.
std::string FormatPecPrepRow(const PecPrepRow& r) {
    return FormatText("%f\t%f\t%f\t%f\t%f\t%f\t%f\n", {r.time, r.ra, r.dec, r.dE, r.dN, r.x, r.y});
}

std::string FormatShortLogRow(const ShortLogRow& r) {
    return FormatText("%f,%f,%f\n", {r.time, r.first, r.second});
}

// Comma-separated, with the 14 values in the order of kFlexureLogColumnLine.
std::string FormatFlexureLogRow(const FlexureLogRow& r) {
    return FormatText(
        "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
        {r.time, r.flexure, r.angle, r.rate, r.ew, r.ns, r.otherEw, r.otherNs, r.deltaEw, r.deltaNs,
         r.smoothDeltaEw, r.smoothDeltaNs, r.altitude, r.azimuth});
}

// Example: 60 degrees gives a cosine of 0.5 and returns 2. 89.5 degrees gives a cosine of about
// 0.0087, inside the band, so it returns 100 instead of about 114.6.
double LimitedSecant(double declinationDegrees) {
    const double cosine = std::cos(declinationDegrees * M_PI / 180.0);
    if (cosine >= 0 && cosine < 0.01) {
        return 100.0;
    }
    // The sign of the cosine picks the sign of the clamp, so 90.5 degrees returns -100.
    if (cosine < 0 && cosine > -0.01) {
        return -100.0;
    }
    return 1.0 / cosine;
}

// Shifting by 6 and masking with 3 keeps two bits and drops the bits above them. Example: 0x40
// gives 1, and 0x1C0 (7 after the shift) gives 3.
int CentroidModeOf(std::uint32_t modeFlags) {
    return static_cast<int>((modeFlags >> 6) & 3u);
}

}  // namespace corvale
