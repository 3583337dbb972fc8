#pragma once

#include <cstdint>
#include <string>

namespace corvale {

// One row of the full log: 58 columns. Errors, corrections and shifts in arc-seconds, positions
// in pixels with y counted upward from the bottom row, pulses in milliseconds.
struct FullLogRow {
    double time = 0;  // seconds since logging started
    double dw = 0;
    double dn = 0;
    double dwdec = 0;  // dw times the limited secant of `Declination`
    double x = 0;
    double y = 0;
    double ew = 0;
    double ns = 0;
    double ewdec = 0;
    double fwhm = 0;
    double intens = 0;
    double corW = 0;
    double corN = 0;
    double qvCorW = 0;
    double qvCorN = 0;
    double eTot = 0;
    double nTot = 0;
    double qvAmp = 0;
    double qvPhase = 0;
    double raDrift = 0;
    double decDrift = 0;
    double raAgg = 0;
    double decAgg = 0;
    bool qv = false;  // periodic correction on
    double guidePeriod = 0;
    double decLashPlus = 0;
    double decLashMinus = 0;
    double decReverse = 0;
    int markLogA = 0;
    int markLogB = 0;
    double seeing = 0;
    int guideMode = 0;
    int centroidMode = 0;  // see CentroidModeOf
    double bkgnd = 0;
    double totIntens = 0;
    double gaussFwhm = 0;
    double snr = 0;
    int nSignalPixels = 0;
    double backgroundSd = 0;
    double ambTemp = 0;  // always 0
    double skyTemp = 0;  // always 0
    double shiftE = 0;
    double shiftN = 0;
    double virtualX = 0;
    double virtualY = 0;
    int ewPulse = 0;
    int nsPulse = 0;
    int nsBacklashPulse = 0;
    double tDither = 0;
    bool guiding = false;
    bool locked = false;
    double ra = 0;
    double dec = 0;
    double raRate = 0;
    double decRate = 0;
    double minMove = 0;
    double maxMove = 0;
    int westPierSide = 0;
};

// Rows written while not guiding carry 0 in dw, dn, dwdec, CorW, CorN, QVCorW, QVCorN, ETot,
// NTot, ShiftE and ShiftN, whatever the row holds.
std::string FormatFullLogRow(const FullLogRow& row);

// PECPrep: total duration, RA, DEC, dE, dN, X, Y.
struct PecPrepRow {
    double time = 0;
    double ra = 0;
    double dec = 0;
    double dE = 0;
    double dN = 0;
    double x = 0;
    double y = 0;
};
std::string FormatPecPrepRow(const PecPrepRow& row);

// Short log: time and two values (ewdec and ns per tick; ETot times the secant and NTot per
// guide period).
struct ShortLogRow {
    double time = 0;
    double first = 0;
    double second = 0;
};
std::string FormatShortLogRow(const ShortLogRow& row);

struct FlexureLogRow {
    double time = 0;  // seconds since the flexure log started
    double flexure = 0;
    double angle = 0;  // degrees
    double rate = 0;
    double ew = 0;
    double ns = 0;
    double otherEw = 0;  // ew + deltaEw
    double otherNs = 0;  // ns + deltaNs
    double deltaEw = 0;
    double deltaNs = 0;
    double smoothDeltaEw = 0;
    double smoothDeltaNs = 0;
    double altitude = 0;
    double azimuth = 0;
};
std::string FormatFlexureLogRow(const FlexureLogRow& row);

// 1 / cos(declination), held at +-100 where the cosine lies strictly between -0.01 and 0.01.
double LimitedSecant(double declinationDegrees);

// Bits 6 and 7 of the engine mode flags: 0 "Centroid", 1 "Peak", 2 "Point", 3 "DynamicCentroid".
int CentroidModeOf(std::uint32_t modeFlags);

inline constexpr const char* kFullLogColumnLine =
    "time,dw,dn,dwdec,x,y,ew,ns,ewdec,fwhm,intens,CorW,CorN,QVCorW,QVCorN,ETot,NTot,QVAmp,"
    "QVPhase,RADrift,DecDrift,RAAgg,DecAgg,QV,GuidePeriod,DecLashPlus,DecLashMinus,DecReverse,"
    "MarkLogA,MarkLogB,Seeing,GuideMode,CentroidMode,Bkgnd,TotIntens,GaussFWHM,SNR,"
    "NSignalPixels,BackgroundSD,AmbTemp,SkyTemp,ShiftE,ShiftN,VirtualX,VirtualY,EWPulse,NSPulse,"
    "NSBacklashPulse,TDither,Guiding,Locked,RA,Dec,RARate,DecRate,MinMove,MaxMove,WestPierSide\n";
inline constexpr const char* kPecPrepColumnLine = "# total duration\tRA\tDEC\tdE\tdN\tX\tY\n";
inline constexpr const char* kFlexureLogColumnLine =
    "#time,flexure,angle,rate,ew,ns,otherew,otherns,deltaew,deltans,smoothdew,smoothdns,alt,az\n";

}  // namespace corvale
