/*
 * Fixed inputs for the telemetry log tests. MakeClock builds a virtual clock at a set Unix start
 * time and local offset, SessionValues fills a log header session, and GuidingRow fills a full log
 * row. Each function returns a fresh value, so a test may change what it gets without affecting
 * other tests. Several session values are derived from one another, so a header writer that
 * computes one from the others can be checked against the stored value.
 */
#pragma once

#include "corvale/telemetry/log_header.h"
#include "corvale/telemetry/log_rows.h"
#include "platform/calendar_time.h"
#include "platform/virtual_clock.h"

namespace corvale::testing {

// 2026-12-08 21:30:15.250 UTC; local time one hour ahead.
inline constexpr std::int64_t kStartUnixMs = 1796765415250;
inline constexpr int kLocalOffsetMinutes = 60;

// The counter is the first field of VirtualClock::Start. A test may pass another counter and keep
// the same wall-clock start and offset.
inline VirtualClock MakeClock(std::uint32_t counter = 12345678) {
    return VirtualClock(VirtualClock::Start{counter, kStartUnixMs, kLocalOffsetMinutes});
}

// The fields are filled one by one with fixed values. The booleans are mixed, with ascomConnected
// true, reverseNS false and reverseEW true, so a swapped flag shows in the output.
inline LogHeaderSession SessionValues() {
    LogHeaderSession s;
    s.userName = "Ann Smith";
    s.location = "Backyard";
    s.scopeDesc = "C8 + OAG";
    s.setupName = "ScopeSetup.qv";
    s.ascomConnected = true;
    s.ascomScopeName = "sim://";
    s.ascomFullDriverName = "Corvale Sky Simulator";
    s.siderealTime = 5.25;
    s.altitude = 45.5;
    s.azimuth = 180.125;
    s.pierSideWest = 1;
    s.calibrationState = 195;
    s.calibrationStateRotation = 12.5;
    s.calibrationStateRotatorAngle = 0;
    s.rotatorAngle = 90;
    s.reverseRotator = false;
    s.asyncPulseGuide = true;
    s.cameraName = "SimCam";
    s.aperture = 200;
    s.fNum = 10;
    s.barlow = 0.7;
    s.calFactor = 1.02;
    // calFNum is fNum × barlow × calFactor: 10 × 0.7 × 1.02 = 7.14.
    s.calFNum = 7.14;
    // The focal length is aperture × calFNum: 200 × 7.14 = 1428.
    s.calFocalLength = 1428;
    s.pixSize = 3.75;
    // This is close to 206.265 × pixSize / calFocalLength = 206.265 × 3.75 / 1428 ≈ 0.5417.
    s.arcsecPerPixel = 0.5416;
    s.cameraWidth = 640;
    s.cameraHeight = 480;
    s.rightAscension = 5.5;
    s.declination = 22.01;
    s.calibrated = true;
    s.rotation = 12.5;
    s.parity = 1;
    s.reverseNS = false;
    s.reverseEW = true;
    // The north vector (-0.216, 0.976) is the west vector turned a quarter turn. Both have length
    // close to 1. atan(0.216 / 0.976) ≈ 12.5 degrees, which matches rotation.
    s.westX = 0.976;
    s.westY = 0.216;
    s.northX = -0.216;
    s.northY = 0.976;
    s.raRate = 0.5;
    s.decRate = 0.5;
    s.raAgg = 0.7;
    s.decAgg = 0.6;
    s.decLashPlus = 1;
    s.decLashMinus = 2;
    s.decReverse = 0.5;
    s.stackTime = 0.5;
    s.acceptFraction = 0.75;
    s.cameraFrameRate = 30;
    s.measuredFrameRate = 29.5;
    // This equals stackTime × cameraFrameRate: 0.5 × 30 = 15.
    s.framesStacked = 15;
    s.guidePeriod = 2;
    s.shiftRateEast = 3;
    s.shiftRateNorth = -1.5;
    s.doShift = true;
    s.guideX = 320;
    s.guideY = 240;
    s.blockN = false;
    s.blockS = true;
    return s;
}

// A guiding row with a distinct value in every column.
inline FullLogRow GuidingRow() {
    // ra and dec carry nine decimal places, more than any other column, so a writer that rounds
    // them shows it.
    FullLogRow r;
    r.time = 12.5;
    r.dw = 0.25;
    r.dn = -0.5;
    r.dwdec = 0.275;
    r.x = 320.125;
    r.y = 239.875;
    r.ew = 1.5;
    r.ns = -1.25;
    r.ewdec = 1.625;
    r.fwhm = 2.75;
    r.intens = 187.5;
    r.corW = 0.125;
    r.corN = -0.0625;
    r.qvCorW = 0.01;
    r.qvCorN = 0.02;
    r.eTot = 10.5;
    r.nTot = -3.25;
    r.qvAmp = 4.5;
    r.qvPhase = 90.0;
    r.raDrift = 0.3;
    r.decDrift = -0.4;
    r.raAgg = 0.7;
    r.decAgg = 0.6;
    r.qv = true;
    r.guidePeriod = 2;
    r.decLashPlus = 1;
    r.decLashMinus = 2;
    r.decReverse = 0.5;
    r.markLogA = 3;
    r.markLogB = -4;
    r.seeing = 1.9;
    r.guideMode = 2;
    r.centroidMode = 1;
    r.bkgnd = 20.5;
    r.totIntens = 5000.25;
    r.gaussFwhm = 12.5;
    r.snr = 45.125;
    r.nSignalPixels = 37;
    r.backgroundSd = 1.5;
    r.shiftE = 0.75;
    r.shiftN = -0.375;
    r.virtualX = 321.5;
    r.virtualY = 240.5;
    r.ewPulse = 120;
    r.nsPulse = -80;
    r.nsBacklashPulse = 40;
    r.tDither = 33.25;
    r.guiding = true;
    r.locked = true;
    r.ra = 5.123456789;
    r.dec = -22.987654321;
    r.raRate = 0.5;
    r.decRate = 0.5;
    r.minMove = 30;
    r.maxMove = 900;
    r.westPierSide = 1;
    return r;
}

}  // namespace corvale::testing
