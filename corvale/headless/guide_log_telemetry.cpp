/*
 * Turns session snapshots into guide-log header and row records for a GuideLogger. Start clears
 * the mount's pulse sums, recalculates the setup and opens logging with a header built from setup
 * data, derived values, the mover's cached position and the attached session. Each tick or
 * guide-step write first moves the pulse sums into the logger, then builds a row, and both writes
 * do nothing unless the logger writes rows. Pixel values are scaled by the snapshot's arc-seconds
 * per pixel, and y values are flipped to count upward. With no session attached, session fields
 * take defaults.
 */
#include "corvale/headless/guide_log_telemetry.h"

#include <algorithm>
#include <cmath>

#include "corvale/guiding/calibration_setup.h"

namespace corvale {

GuideLogTelemetry::GuideLogTelemetry(const Context& context)
    : context_(context), logger_(context.clock, &context.log, nullptr) {}

bool GuideLogTelemetry::Start() {
    context_.log.Write("ClickedLogging");
    context_.log.Write("Initially not logging");
    ScopeGuideState& guide = context_.mount.GuideState();
    // Cleared so the first row counts only pulses issued after logging began.
    guide.sums.EWPulse = 0;
    guide.sums.NSPulse = 0;
    guide.sums.NSBacklashPulse = 0;
    // Recalculated before OutputDir and the derived values are read for the request and header.
    context_.setup.Calculate();
    GuideLogStartRequest request;
    request.folder = context_.setup.Data().OutputDir;
    request.askComment = false;
    request.guiding = session_ != nullptr && session_->State().Guiding;
    request.modeFlags = session_ != nullptr ? session_->State().ModeFlags : 0;
    request.header = Header();
    logger_.Start(request);
    // Success means rows will be written, not just that Start was called.
    return logger_.WritesRows();
}

void GuideLogTelemetry::Stop() {
    // The end message is written only while logging, so a second Stop writes nothing.
    if (logger_.IsLogging()) {
        logger_.Stop();
        context_.log.Write("LoggingEndGuide");
    }
}

// Pulses issued since the last row move from the law's sums into the logger's counters.
void GuideLogTelemetry::TakePulses() {
    // Zeroing after the hand-over counts each pulse once, even when tick and guide-step rows
    // follow each other.
    CorrectionState& sums = context_.mount.GuideState().sums;
    logger_.AddPulses(sums.EWPulse, sums.NSPulse, sums.NSBacklashPulse);
    sums.EWPulse = 0;
    sums.NSPulse = 0;
    sums.NSBacklashPulse = 0;
}

void GuideLogTelemetry::WriteTickRows(const SessionSnapshot& snapshot) {
    if (!logger_.WritesRows()) {
        return;
    }
    TakePulses();
    logger_.WriteTickRows(Row(snapshot));
}

void GuideLogTelemetry::WriteGuideStepRows(const SessionSnapshot& snapshot) {
    if (!logger_.WritesRows()) {
        return;
    }
    TakePulses();
    // Guide-step rows also get the setup's declination.
    logger_.WriteGuideRows(Row(snapshot), context_.setup.Data().Declination);
}

void GuideLogTelemetry::WriteGuideLogText(std::string_view text) {
    // The logger offers no free text lines; the debug log keeps them instead.
    if (logger_.IsLogging()) {
        std::string line(text);
        // Only '\n' is removed, so the text stays on one debug-log line.
        line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
        context_.log.Write(line);
    }
}

void GuideLogTelemetry::RewriteGuideLogHeader(std::string_view comment) {
    (void)comment;  // the logger writes its own comment, "Calibration while logging"
    // The header is rebuilt from current values.
    logger_.WriteCalibrationHeader(Header(), session_ != nullptr && session_->State().Guiding,
                                   session_ != nullptr ? session_->State().ModeFlags : 0);
}

LogHeaderSession GuideLogTelemetry::Header() {
    const SetupData& data = context_.setup.Data();
    const SetupSessionValues& values = context_.setup.Session();
    const DerivedValues& derived = context_.setup.Derived();
    const ScopeGuideState& guide = context_.mount.GuideState();
    ScopeMover& mover = context_.mover;
    LogHeaderSession h;
    h.userName = data.UserName;
    h.location = data.Location;
    h.scopeDesc = data.ScopeDesc;
    h.setupName = context_.setup.FileName();
    h.ascomConnected = mover.IsConnected();
    h.ascomScopeName = data.ASCOMScopeName;
    // Driver values that cannot be read are logged as 0.
    if (Telescope* telescope = mover.GetTelescope(); telescope != nullptr) {
        h.ascomFullDriverName = telescope->DriverName();
        if (TelescopeDriver* driver = telescope->Driver(); driver != nullptr) {
            const auto lst = driver->SiderealTime();
            const auto altitude = driver->Altitude();
            const auto azimuth = driver->Azimuth();
            h.siderealTime = lst.Ok() ? lst.value : 0.0;
            h.altitude = altitude.Ok() ? altitude.value : 0.0;
            h.azimuth = azimuth.Ok() ? azimuth.value : 0.0;
        }
    }
    // The header stores the pier side as 1 for west and 0 otherwise.
    h.pierSideWest = mover.CachedPierSideWest(values.WestPierSide) ? 1 : 0;
    h.calibrationState = data.CalibrationState;
    h.calibrationStateRotation = data.CalibrationStateRotation;
    h.calibrationStateRotatorAngle = data.CalibrationStateRotatorAngle;
    h.rotatorAngle = data.RotatorAngle;
    h.reverseRotator = data.ReverseRotator;
    h.asyncPulseGuide = mover.AsyncPulseGuide;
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
    h.rightAscension = mover.CachedRightAscension();
    h.declination = mover.CachedDeclination();
    h.calibrated = values.MountCalibrated;
    h.rotation = data.Rotation;
    h.parity = data.ViewParity ? 1 : 0;
    h.reverseNS = guide.calibration.NSReversed;
    h.reverseEW = guide.calibration.EWReversed;
    h.westX = guide.calibration.WestX;
    h.westY = guide.calibration.WestY;
    h.northX = guide.calibration.NorthX;
    h.northY = guide.calibration.NorthY;
    h.raRate = data.RARate;
    h.decRate = data.DecRate;
    h.raAgg = data.RAAgg;
    h.decAgg = data.DecAgg;
    h.decLashPlus = data.DecLashPlus;
    h.decLashMinus = data.DecLashMinus;
    h.decReverse = data.DecReverse;
    h.stackTime = data.StackTime;
    h.acceptFraction = data.AcceptFraction;
    h.cameraFrameRate = context_.engine.Filter().Parameters().frameRate;
    // Without a session, the measured rate and stacked-frame count keep their defaults.
    if (session_ != nullptr) {
        h.measuredFrameRate = session_->State().FrameRate;
        // Example: 29.97 fps with a 2 s stack gives 59.94, truncated to 59; below one frame it is
        // raised to 1.
        h.framesStacked = std::max(1.0, std::trunc(session_->State().FrameRate * data.StackTime));
    }
    h.guidePeriod = data.GuidePeriod;
    h.shiftRateEast = guide.calibration.ShiftRateE;
    h.shiftRateNorth = guide.calibration.ShiftRateN;
    h.doShift = guide.calibration.ShiftOn;
    h.guideX = guide.calibration.GuideTargetX;
    h.guideY = guide.calibration.GuideTargetY;
    h.blockN = data.BlockNCorr;
    h.blockS = data.BlockSCorr;
    return h;
}

// Pixel quantities are converted with the snapshot's scale `s`. Engine quality values (background,
// total intensity, Gaussian width, SNR, signal pixels, background deviation) are copied unscaled.
FullLogRow GuideLogTelemetry::Row(const SessionSnapshot& snapshot) {
    const SetupData& data = context_.setup.Data();
    const ScopeGuideState& guide = context_.mount.GuideState();
    ScopeMover& mover = context_.mover;
    const double s = snapshot.arcsecPerPixel;
    // The east-west error and position get a second, declination-corrected form by this factor.
    const double secant = LimitedSecant(data.Declination);
    // Used to count y upward: row = height - 1 - y, so with height 480 a star at y 100 is logged
    // as 379.
    const int height = guide.calibration.FrameHeight;
    // The target is taken at the snapshot's time, so the virtual position and shift values match
    // the row.
    const PixelPoint target = guide.calibration.VirtualTarget(snapshot.now);
    FullLogRow row;
    row.time = snapshot.logTime;
    row.dw = snapshot.guideError.ew;
    row.dn = snapshot.guideError.ns;
    row.dwdec = row.dw * secant;
    row.x = snapshot.star.x;
    row.y = height - 1 - snapshot.star.y;
    row.ew = snapshot.west;
    row.ns = snapshot.north;
    row.ewdec = row.ew * secant;
    // Example: a 3 px width at 1.5"/px is logged as 4.5".
    row.fwhm = snapshot.star.fwhm * s;
    row.intens = snapshot.star.intensity;
    // The correction sums are kept in pixels and converted here.
    row.corW = guide.sums.CorW * s;
    row.corN = guide.sums.CorN * s;
    row.qvCorW = guide.sums.QVCorW * s;
    row.qvCorN = guide.sums.QVCorN * s;
    row.eTot = guide.sums.ETot * s;
    row.nTot = guide.sums.NTot * s;
    // Periodic values and drift come from the snapshot already in their logged units.
    row.qvAmp = snapshot.periodicAmplitude;
    row.qvPhase = snapshot.periodicPhaseDeg;
    row.raDrift = snapshot.raDrift;
    row.decDrift = snapshot.decDrift;
    row.raAgg = data.RAAgg;
    row.decAgg = data.DecAgg;
    row.qv = session_ != nullptr && session_->Options().CorvaGuiding;
    row.guidePeriod = data.GuidePeriod;
    row.decLashPlus = data.DecLashPlus;
    row.decLashMinus = data.DecLashMinus;
    row.decReverse = data.DecReverse;
    row.seeing = snapshot.star.seeing * s;
    row.guideMode = snapshot.guideMode;
    row.centroidMode = CentroidModeOf(session_ != nullptr ? session_->State().ModeFlags : 0);
    row.bkgnd = snapshot.star.background;
    row.totIntens = snapshot.star.totalIntensity;
    row.gaussFwhm = snapshot.star.gaussFwhm;
    row.snr = snapshot.star.signalToNoise;
    row.nSignalPixels = snapshot.star.signalPixels;
    row.backgroundSd = snapshot.star.backgroundDeviation;
    row.shiftE = guide.calibration.ShiftEastArcsec(snapshot.now);
    row.shiftN = guide.calibration.ShiftNorthArcsec(snapshot.now);
    row.virtualX = target.x;
    row.virtualY = height - 1 - target.y;
    row.tDither = snapshot.ditherAgeSeconds;
    row.guiding = snapshot.guiding;
    row.locked = snapshot.locked;
    row.ra = mover.CachedRightAscension();
    row.dec = mover.CachedDeclination();
    row.raRate = data.RARate;
    row.decRate = data.DecRate;
    row.minMove = guide.correction.MinMove;
    row.maxMove = guide.correction.MaxMove;
    row.westPierSide = mover.CachedPierSideWest(context_.setup.Session().WestPierSide) ? 1 : 0;
    return row;
}

}  // namespace corvale
