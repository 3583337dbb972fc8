// The guide logs: switching them, their rows and their header block.

#include <algorithm>
#include <cmath>

#include "corvale/telemetry/telemetry_hub.h"

namespace corvale {

// Toggles logging. When logging is on, all logs stop and the method returns without starting, so
// one click switches only one way. Pulse sums are cleared and the setup recalculated on both
// paths.
void TelemetryHub::ClickLog(LogSwitchOrigin origin) {
    LogSink& log = context_.log;
    log.Write("ClickedLogging");
    const bool wasLogging = logger_.IsLogging();
    if (wasLogging) {
        // All three close, also when the short log never opened: a log that stays open after
        // logging went off would only be found again by the next start.
        StopLogs();
        log.Write("LoggingEndGuide");
        log.Write("Initially logging");
    } else {
        log.Write("Initially not logging");
    }
    // Cleared on both switches, so pulses issued while not logging never reach the first row of
    // the next log.
    ClearPulseCounters();
    // Calculate runs before StartLogs, so the header built there reads the setup afterwards.
    context_.setup.Calculate();
    if (wasLogging) {
        log.Write("Did Nothing for logfile");
        return;
    }
    StartLogs(origin);
}

// Clicks only on a mismatch, so repeated requests do nothing. Turning on succeeds only when the
// logger writes rows, not merely when IsLogging holds. Turning off succeeds when IsLogging is
// false.
bool TelemetryHub::SetLogging(bool on, LogSwitchOrigin origin) {
    if (logger_.IsLogging() != on) {
        ClickLog(origin);
    }
    return on ? logger_.WritesRows() : !logger_.IsLogging();
}

void TelemetryHub::StartLogs(LogSwitchOrigin origin) {
    const SetupData& data = context_.setup.Data();
    GuideLogStartRequest request;
    request.folder = data.OutputDir;
    // Only a button click with PromptLogComment set asks for a comment; remote and headless starts
    // never do.
    request.askComment = origin == LogSwitchOrigin::kButton && data.PromptLogComment;
    request.guiding = Guiding();
    request.modeFlags = ModeFlags();
    request.header = Header();
    logger_.Start(request);
    if (session_ != nullptr) {
        // The session is given the logger's start tick, so its log times count from the log's
        // start.
        session_->SetLogging(true, logger_.StartTickMs());
    }
}

void TelemetryHub::StopLogs() {
    logger_.Stop();
    if (session_ != nullptr) {
        // 0 as the tick once logging has stopped.
        session_->SetLogging(false, 0);
    }
}

// Guide logs stop only if running, while the flexure log is always told to stop.
void TelemetryHub::Close() {
    if (logger_.IsLogging()) {
        StopLogs();
    }
    flexureLog_.Stop();
}

bool TelemetryHub::StartFlexureLog() {
    // The flexure log goes to the same OutputDir and receives the same header as the guide logs.
    return flexureLog_.Start(context_.setup.Data().OutputDir, Header());
}

// Only the three pulse counters are zeroed; the correction totals CorW, CorN, ETot and NTot that
// RowOf reads are left alone.
void TelemetryHub::ClearPulseCounters() {
    CorrectionState& sums = context_.guideMount.GuideState().sums;
    sums.EWPulse = 0;
    sums.NSPulse = 0;
    sums.NSBacklashPulse = 0;
}

// The pulses issued since the last row move from the correction law's sums into the logger,
// which writes them with the next full-log row.
void TelemetryHub::TakePulses() {
    const CorrectionState& sums = context_.guideMount.GuideState().sums;
    logger_.AddPulses(sums.EWPulse, sums.NSPulse, sums.NSBacklashPulse);
    ClearPulseCounters();
}

void TelemetryHub::WriteTickRows(const SessionSnapshot& snapshot) {
    // While rows are off, TakePulses is skipped, so the pulse sums keep growing until ClickLog
    // clears them.
    if (!logger_.WritesRows()) {
        return;
    }
    TakePulses();
    logger_.WriteTickRows(RowOf(snapshot));
}

void TelemetryHub::WriteGuideStepRows(const SessionSnapshot& snapshot) {
    if (!logger_.WritesRows()) {
        return;
    }
    TakePulses();
    // Guide-step rows also receive the setup's declination.
    logger_.WriteGuideRows(RowOf(snapshot), context_.setup.Data().Declination);
}

void TelemetryHub::WriteGuideLogText(std::string_view text) {
    logger_.AppendText(text);
}

void TelemetryHub::RewriteGuideLogHeader(std::string_view comment) {
    // The header is rewritten only into a running log, with the given comment.
    if (logger_.IsLogging()) {
        logger_.WriteCalibrationHeader(Header(), Guiding(), ModeFlags(), comment);
    }
}

// Builds one full-log row. Y values flip to count from the bottom, using the calibration's
// FrameHeight rather than the setup's CameraHeight used by StatusOf. West components also appear
// multiplied by the limited secant, and pixel amounts become arcseconds by
// snapshot.arcsecPerPixel.
FullLogRow TelemetryHub::RowOf(const SessionSnapshot& snapshot) {
    const SetupData& data = context_.setup.Data();
    const ScopeGuideState& guide = context_.guideMount.GuideState();
    TelemetryMount& mount = context_.mount;
    const double s = snapshot.arcsecPerPixel;
    const double secant = SecantOfDeclination();
    const int height = guide.calibration.FrameHeight;
    // The virtual target is evaluated at the snapshot's time, since shift rates move it.
    const PixelPoint target = guide.calibration.VirtualTarget(snapshot.now);
    FullLogRow row;
    row.time = snapshot.logTime;
    row.dw = snapshot.guideError.ew;
    row.dn = snapshot.guideError.ns;
    // With dw 0.5 and secant 2, dwdec is 1.0.
    row.dwdec = row.dw * secant;
    row.x = snapshot.star.x;
    // With FrameHeight 480 and y 100, the row's y is 379.
    row.y = height - 1.0 - snapshot.star.y;
    row.ew = snapshot.west;
    row.ns = snapshot.north;
    row.ewdec = row.ew * secant;
    row.fwhm = snapshot.star.fwhm * s;
    row.intens = snapshot.star.intensity;
    row.corW = guide.sums.CorW * s;
    row.corN = guide.sums.CorN * s;
    row.qvCorW = guide.sums.QVCorW * s;
    row.qvCorN = guide.sums.QVCorN * s;
    row.eTot = guide.sums.ETot * s;
    row.nTot = guide.sums.NTot * s;
    row.qvAmp = snapshot.periodicAmplitude;
    row.qvPhase = snapshot.periodicPhaseDeg;
    row.raDrift = snapshot.raDrift;
    row.decDrift = snapshot.decDrift;
    row.raAgg = data.RAAgg;
    row.decAgg = data.DecAgg;
    // True only with an attached session whose options enable CorvaGuiding.
    row.qv = session_ != nullptr && session_->Options().CorvaGuiding;
    row.guidePeriod = data.GuidePeriod;
    row.decLashPlus = data.DecLashPlus;
    row.decLashMinus = data.DecLashMinus;
    row.decReverse = data.DecReverse;
    row.seeing = snapshot.star.seeing * s;
    row.guideMode = snapshot.guideMode;
    // Taken from ModeFlags, which is 0 without a session.
    row.centroidMode = CentroidModeOf(ModeFlags());
    row.bkgnd = snapshot.star.background;
    row.totIntens = snapshot.star.totalIntensity;
    row.gaussFwhm = snapshot.star.gaussFwhm;
    row.snr = snapshot.star.signalToNoise;
    row.nSignalPixels = snapshot.star.signalPixels;
    row.backgroundSd = snapshot.star.backgroundDeviation;
    row.shiftE = guide.calibration.ShiftEastArcsec(snapshot.now);
    row.shiftN = guide.calibration.ShiftNorthArcsec(snapshot.now);
    row.virtualX = target.x;
    row.virtualY = height - 1.0 - target.y;
    row.tDither = snapshot.ditherAgeSeconds;
    row.guiding = snapshot.guiding;
    row.locked = snapshot.locked;
    row.ra = mount.CachedRightAscension();
    row.dec = mount.CachedDeclination();
    row.raRate = data.RARate;
    row.decRate = data.DecRate;
    row.minMove = guide.correction.MinMove;
    row.maxMove = guide.correction.MaxMove;
    // Written as 1 or 0, falling back to the session's WestPierSide.
    row.westPierSide = mount.CachedPierSideWest(context_.setup.Session().WestPierSide) ? 1 : 0;
    return row;
}

// Collects the header from the setup's data, session values and derived values, the calibration in
// force and the mount's facts, read when the header is built.
LogHeaderSession TelemetryHub::Header() {
    const SetupData& data = context_.setup.Data();
    const SetupSessionValues& values = context_.setup.Session();
    const DerivedValues& derived = context_.setup.Derived();
    const Calibration& calibration = context_.guideMount.GuideState().calibration;
    TelemetryMount& mount = context_.mount;
    const MountHeaderFacts facts = mount.HeaderFacts();
    LogHeaderSession h;
    h.userName = data.UserName;
    h.location = data.Location;
    h.scopeDesc = data.ScopeDesc;
    h.setupName = context_.setup.FileName();
    h.ascomConnected = facts.connected;
    h.ascomScopeName = data.ASCOMScopeName;
    h.ascomFullDriverName = facts.driverFullName;
    h.siderealTime = facts.siderealTime;
    h.altitude = facts.altitude;
    h.azimuth = facts.azimuth;
    h.pierSideWest = mount.CachedPierSideWest(values.WestPierSide) ? 1 : 0;
    h.calibrationState = data.CalibrationState;
    h.calibrationStateRotation = data.CalibrationStateRotation;
    h.calibrationStateRotatorAngle = data.CalibrationStateRotatorAngle;
    h.rotatorAngle = data.RotatorAngle;
    h.reverseRotator = data.ReverseRotator;
    h.asyncPulseGuide = facts.asyncPulseGuide;
    h.cameraName = data.CameraName;
    h.aperture = data.Aperture;
    h.fNum = data.FNum;
    h.barlow = data.Barlow;
    h.calFactor = data.CalFactor;
    h.calFNum = derived.CalibratedFNumber;
    h.calFocalLength = derived.CalibratedFocalLength;
    h.pixSize = data.PixSize;
    h.arcsecPerPixel = derived.ArcSecPerPixel;
    h.cameraWidth = data.CameraWidth;
    h.cameraHeight = data.CameraHeight;
    h.rightAscension = mount.CachedRightAscension();
    h.declination = mount.CachedDeclination();
    h.calibrated = values.MountCalibrated;
    h.rotation = data.Rotation;
    h.parity = data.ViewParity ? 1 : 0;
    h.reverseNS = calibration.NSReversed;
    h.reverseEW = calibration.EWReversed;
    h.westX = calibration.WestX;
    h.westY = calibration.WestY;
    h.northX = calibration.NorthX;
    h.northY = calibration.NorthY;
    h.raRate = data.RARate;
    h.decRate = data.DecRate;
    h.raAgg = data.RAAgg;
    h.decAgg = data.DecAgg;
    h.decLashPlus = data.DecLashPlus;
    h.decLashMinus = data.DecLashMinus;
    h.decReverse = data.DecReverse;
    h.stackTime = data.StackTime;
    h.acceptFraction = data.AcceptFraction;
    // Stays 0 until SetCameraFrameRate is called.
    h.cameraFrameRate = cameraFrameRate_;
    // Without a session, measuredFrameRate and framesStacked keep their defaults.
    if (session_ != nullptr) {
        const double frameRate = session_->State().FrameRate;
        h.measuredFrameRate = frameRate;
        // Whole frames per stack, at least one: 9.5 fps over 2 s gives 19, and 0.3 fps over 2 s
        // gives 0.6, truncated to 0 and raised to 1.
        h.framesStacked = std::max(1.0, std::trunc(frameRate * data.StackTime));
    }
    h.guidePeriod = data.GuidePeriod;
    h.shiftRateEast = calibration.ShiftRateE;
    h.shiftRateNorth = calibration.ShiftRateN;
    h.doShift = calibration.ShiftOn;
    h.guideX = calibration.GuideTargetX;
    h.guideY = calibration.GuideTargetY;
    h.blockN = data.BlockNCorr;
    h.blockS = data.BlockSCorr;
    return h;
}

}  // namespace corvale
