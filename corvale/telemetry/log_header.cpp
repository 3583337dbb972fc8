/*
 * Formats the commented header block shared by the guide and flexure logs. It opens with a comment
 * line prefixed by part of the Julian date. Setup texts, optics, camera size, calibration, guide
 * settings and mode-flag bits follow, each as "# Name = value". A tail chosen by the variant then
 * gives the recording start: European format for PECPrep, local and universal time otherwise.
 * Every user text passes through OneLine, so no value can break out of its "#" line.
 */
#include "corvale/telemetry/log_header.h"

#include <cmath>

#include "common/text_format.h"

namespace corvale {

namespace {

// Bit positions in the engine's mode flags. They are printed as the Integration and Integrationx60
// lines, and the second also multiplies the effective exposure by 60.
constexpr int kIntegrationBit = 18;
constexpr int kIntegrationX60Bit = 19;

// A header line holds one line: line breaks in texts become blanks.
std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

// "yyyy mm dd hh:mm:ss.mmm" with zero padding, used for both the local and the UTC times.
std::string DateTime(const CalendarTime& t) {
    return FormatText("%04d %02d %02d %02d:%02d:%02d.%03d",
                      {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond});
}

// Always 0 or 1: flags 0x80000 give 1 for bit 19 and 0 for bit 18.
int Bit(std::uint32_t flags, int bit) {
    return static_cast<int>((flags >> bit) & 1u);
}

void Line(std::string& out, std::string_view format, std::initializer_list<FormatArg> args) {
    out += FormatText(format, args);
}

double EffectiveExposure(const LogHeaderSession& s, std::uint32_t modeFlags) {
    // No frame rate measured yet: no exposure rather than an infinite one.
    if (!(s.measuredFrameRate > 0)) {
        return 0.0;
    }
    // Example: 30 frames stacked at 10 frames per second give 3 s, or 180 with bit 19 set.
    const double exposure = s.framesStacked / s.measuredFrameRate;
    return Bit(modeFlags, kIntegrationX60Bit) ? exposure * 60.0 : exposure;
}

}  // namespace

std::string FormatLogHeader(const LogHeaderSession& s, const LogHeaderStart& start,
                            LogHeaderVariant variant) {
    std::string out;
    const double julian = JulianDate(start.time.utc);
    // Keeps the Julian date modulo 1000, zero-padded to eight characters with four decimals:
    // 123456.789 becomes "456.7890".
    const std::string julianText = FormatText("%08.4lf", {std::fmod(julian, 1000.0)});
    // A comment that is present, even empty, is written after the date fraction; only nullopt
    // gives NoComment.
    if (start.comment) {
        Line(out, "# Comment = %s %s\n", {julianText, OneLine(*start.comment)});
    } else {
        Line(out, "# Comment = %s NoComment\n", {julianText});
    }
    Line(out, "# UserName = %s\n", {OneLine(s.userName)});
    Line(out, "# Location = %s\n", {OneLine(s.location)});
    Line(out, "# LocalDateTime = %s\n", {DateTime(start.time.local)});
    Line(out, "# UniversalDateTime = %s\n", {DateTime(start.time.utc)});
    Line(out, "# JulianDate = %f\n", {julian});
    Line(out, "# SystemTimeStart = %.3f\n", {start.startSeconds});
    Line(out, "# ScopeDescription = %s\n", {OneLine(s.scopeDesc)});
    Line(out, "# SetupName = %s\n", {OneLine(s.setupName)});
    // The driver names, sidereal time, altitude and azimuth appear only while connected. Otherwise
    // the block is the single "0" line.
    if (s.ascomConnected) {
        out += "# ASCOMConnected = 1\n";
        Line(out, "# ASCOMDriverName = %s\n", {OneLine(s.ascomScopeName)});
        Line(out, "# ASCOMFullDriverName = %s\n", {OneLine(s.ascomFullDriverName)});
        Line(out, "# GuideByASCOM = %d\n", {1});
        Line(out, "# LST = %lf\n", {s.siderealTime});
        Line(out, "# Altitude = %lf\n", {s.altitude});
        Line(out, "# Azimuth = %lf\n", {s.azimuth});
    } else {
        out += "# ASCOMConnected = 0\n";
    }
    Line(out, "# PierSideWest = %d\n", {s.pierSideWest});
    Line(out, "# CalibrationState = %d\n", {s.calibrationState});
    Line(out, "# CalibrationStateRotation = %f\n", {s.calibrationStateRotation});
    Line(out, "# RotatorAngleWhenCal = %f\n", {s.calibrationStateRotatorAngle});
    Line(out, "# RotatorAngle = %f\n", {s.rotatorAngle});
    Line(out, "# ReverseRotator = %d\n", {s.reverseRotator});
    Line(out, "# AsyncPulseGuide = %d\n", {s.asyncPulseGuide});
    Line(out, "# CameraName = %s\n", {OneLine(s.cameraName)});
    Line(out, "# Aperture = %f\n", {s.aperture});
    Line(out, "# FNum = %f\n", {s.fNum});
    Line(out, "# Barlow/Reducer = %f\n", {s.barlow});
    // Derived, not stored: f/5 with aperture 200 gives 1000, in the aperture's unit.
    Line(out, "# FocalLength = %f\n", {s.fNum * s.aperture});
    Line(out, "# CalibrationFactor = %f\n", {s.calFactor});
    Line(out, "# CalFNum = %f\n", {s.calFNum});
    Line(out, "# CalFocalLength = %f\n", {s.calFocalLength});
    Line(out, "# PixelSize = %f\n", {s.pixSize});
    Line(out, "# scale = %f\"/pix\n", {s.arcsecPerPixel});
    Line(out, "# Width = %d\n", {s.cameraWidth});
    Line(out, "# Height = %d\n", {s.cameraHeight});
    // Field size from the pixel count: 1280 pixels at 1.5"/pix give 32 arcminutes. The MM lines
    // multiply the pixel size by 0.001: 1280 × 3.75 gives 4.8.
    Line(out, "# WidthArcMin = %f\n", {s.cameraWidth * s.arcsecPerPixel / 60.0});
    Line(out, "# HeightArcMin = %f\n", {s.cameraHeight * s.arcsecPerPixel / 60.0});
    Line(out, "# WidthMM = %f\n", {s.cameraWidth * s.pixSize * 0.001});
    Line(out, "# HeightMM = %f\n", {s.cameraHeight * s.pixSize * 0.001});
    Line(out, "# RA = %f\n", {s.rightAscension});
    Line(out, "# DEC = %f\n", {s.declination});
    Line(out, "# Calibrated = %d\n", {s.calibrated});
    Line(out, "# WestAngle = %f\n", {s.rotation});
    Line(out, "# Parity = %d\n", {s.parity});
    Line(out, "# ReverseNS = %d\n", {s.reverseNS});
    Line(out, "# ReverseEW = %d\n", {s.reverseEW});
    Line(out, "# West vector = (%f,%f)\n", {s.westX, s.westY});
    Line(out, "# North vector = (%f,%f)\n", {s.northX, s.northY});
    Line(out, "# RARate = %f\n", {s.raRate});
    Line(out, "# DecRate = %f\n", {s.decRate});
    Line(out, "# StartRAAggression = %f\n", {s.raAgg});
    Line(out, "# StartDecAggression = %f\n", {s.decAgg});
    Line(out, "# StartDecBacklashPlus = %f\n", {s.decLashPlus});
    Line(out, "# StartDecBacklashMinus = %f\n", {s.decLashMinus});
    Line(out, "# StartDecReverse = %f\n", {s.decReverse});
    Line(out, "# StackTime = %f\n", {s.stackTime});
    Line(out, "# AccepFrac = %f\n", {s.acceptFraction});
    Line(out, "# DShowFrameRate = %f\n", {s.cameraFrameRate});
    Line(out, "# MeasuredFrameRate = %f\n", {s.measuredFrameRate});
    // Printed from the start's mode flags, not the session, so each header repeats the flags it
    // was started with.
    Line(out, "# Integration = %d\n", {Bit(start.modeFlags, kIntegrationBit)});
    Line(out, "# Integrationx60 = %d\n", {Bit(start.modeFlags, kIntegrationX60Bit)});
    Line(out, "# EffectiveExposure = %f\n", {EffectiveExposure(s, start.modeFlags)});
    Line(out, "# StartGuidePeriod = %f\n", {s.guidePeriod});
    Line(out, "# Guiding = %d\n", {start.guiding});
    // Written as "ASCOM" whether or not a driver is connected.
    Line(out, "# GuideBy = %s\n", {"ASCOM"});
    Line(out, "# ShiftRate = %f %f\n", {s.shiftRateEast, s.shiftRateNorth});
    Line(out, "# DoShift = %d\n", {s.doShift});
    Line(out, "# GuideXY = %f %f\n", {s.guideX, s.guideY});
    Line(out, "# BlockN/S = %d %d\n", {s.blockN, s.blockS});

    const CalendarTime& local = start.time.local;
    // The flexure log uses kFull, so only guide logging produces this tail. Its RA vector repeats
    // the west vector, and its start time is printed day first.
    if (variant == LogHeaderVariant::kPecPrep) {
        out += "# Date below for start of recording = European format: dd mm yyyy\n";
        out += "# XY values = pixels\n";
        out += "# EastWest values = 1/cos factor to represent axis angle not sky angle\n";
        Line(out, "# RA vector = (%f,%f)\n", {s.westX, s.westY});
        const std::string recording = FormatText("%02d/%02d/%04d %02d:%02d:%02d.%03d",
                                                 {local.day, local.month, local.year, local.hour,
                                                  local.minute, local.second, local.millisecond});
        Line(out, "# StartRecording = %s\n", {recording});
    } else {
        out += "# XY values = pixels\n";
        out +=
            "# EastWest values = '...dec' terms are bigger and have 1/cos(dec) factor to "
            "represent axis angle not sky angle.  Use them for PE analysis.  Make sure dec. "
            "is correct.\n";
        Line(out, "# StartRecordingLocal = %s\n", {DateTime(local)});
        Line(out, "# StartRecordingUniversal = %s\n", {DateTime(start.time.utc)});
    }
    return out;
}

}  // namespace corvale
