/*
 * Writes a structured guide log from guiding events. Each event first calls Sync, which opens a
 * file in append mode when the session's logging turns on and closes it when logging turns off.
 * Calibration and guiding each get a section: a header of setup values from the setup callback,
 * then one comma-separated row per step. Settling, dithers and notes become INFO lines only while
 * a guiding section is open. file_, guiding_, guidingSection_ and calibrationSection_ together
 * decide which events write anything.
 */
#include "corvale/guider/structured_guide_log.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/c_format.h"

namespace corvale {

namespace {

// The columns of each guiding row written by OnGuideStep, in the order its format strings fill
// them.
constexpr const char* kRowHeading =
    "Frame,Time,mount,dx,dy,RARawDistance,DECRawDistance,RAGuideDistance,DECGuideDistance,"
    "RADuration,RADirection,DECDuration,DECDirection,XStep,YStep,StarMass,SNR,ErrorCode";
// The error code written in the last column of a row for a frame with no star.
constexpr int kStarErrorNotFound = 8;

// A text for a header field: no line breaks, which would end the section early.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace

StructuredGuideLog::StructuredGuideLog(Context context) : context_(std::move(context)) {}

StructuredGuideLog::~StructuredGuideLog() {
    Close();
}

// Names carry only second resolution, so a log reopened within the same second appends to the same
// file.
std::string StructuredGuideLog::FileName(const CalendarTime& when) {
    return FormatC("Corvale_GuideLog_%04d-%02d-%02d_%02d%02d%02d.txt", when.year, when.month,
                   when.day, when.hour, when.minute, when.second);
}

std::string StructuredGuideLog::Stamp() const {
    const CalendarTime t = context_.clock.LocalNow();
    return FormatC("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                   t.second);
}

// Process clock in seconds, used for row times relative to the section start.
double StructuredGuideLog::Seconds() const {
    return static_cast<double>(context_.clock.ProcessClockMs()) / 1000.0;
}

// Writing while closed does nothing; each line is flushed, so the file holds every line written so
// far.
void StructuredGuideLog::Line(std::string_view text) {
    if (file_ == nullptr) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

void StructuredGuideLog::Sync() {
    // An empty loggingOn callback counts as logging off.
    const bool on = context_.loggingOn && context_.loggingOn();
    if (on && file_ == nullptr) {
        std::string folder = context_.folder ? context_.folder() : std::string();
        if (folder.empty()) {
            // push_back, not = ".": g++ 12 at -O3 reports a false overlap (-Wrestrict) there.
            folder.push_back('.');
        }
        std::string path = folder + "/" + FileName(context_.clock.LocalNow());
        file_ = std::fopen(path.c_str(), "a");
        // On failure, path_ keeps its old value and the open is tried again on the next event.
        if (file_ == nullptr) {
            return;
        }
        path_ = std::move(path);
        Line(FormatC("Corvale version %s, Log version 2.5. Log enabled at %s",
                     context_.version.c_str(), Stamp().c_str()));
        // When logging is switched on in the middle of a guide, a section starts at once so the
        // following steps are recorded.
        if (guiding_) {
            BeginGuidingSection();
        }
    } else if (!on && file_ != nullptr) {
        Close();
    }
}

void StructuredGuideLog::Close() {
    if (file_ == nullptr) {
        return;
    }
    // The section is ended first so that its end line comes before the close line.
    EndGuidingSection();
    Line("");
    Line("Log closed at " + Stamp());
    std::fclose(file_);
    file_ = nullptr;
    // Cleared so that a file reopened later does not inherit open sections; a calibration section
    // gets no end line of its own.
    guidingSection_ = false;
    calibrationSection_ = false;
}

void StructuredGuideLog::CommonHeader(const GuiderSetupSummary& setup) {
    Line("Equipment Profile = " + OneLine(setup.profileName));
    Line(FormatC("Pixel scale = %.2f arc-sec/px, Binning = %d, Focal length = %d mm",
                 setup.arcsecPerPixel, setup.binning,
                 static_cast<int>(std::lround(setup.focalLengthMm))));
    Line(FormatC("Camera = %s, full size = %d x %d, pixel size = %0.1f um",
                 OneLine(setup.cameraName).c_str(), setup.frameWidth, setup.frameHeight,
                 setup.pixelSizeUm));
    Line(FormatC("Exposure = %d ms", setup.guidePeriodMs));
}

void StructuredGuideLog::BeginGuidingSection() {
    if (file_ == nullptr || guidingSection_) {
        return;
    }
    // A missing setup callback gives a header of default values.
    const GuiderSetupSummary setup = context_.setup ? context_.setup() : GuiderSetupSummary{};
    const GuiderCalibration& cal = setup.calibration;
    Line("");
    Line("Guiding Begins at " + Stamp());
    CommonHeader(setup);
    Line(
        FormatC("Mount = %s, connected, guiding enabled, xAngle = %.1f, xRate = %.3f, yAngle = "
                "%.1f, yRate = %.3f, parity = %s",
                OneLine(setup.mountName).c_str(), cal.xAngleDeg, cal.xRate, cal.yAngleDeg,
                cal.yRate, cal.mirrored ? "-" : "+"));
    // Milliseconds to seconds, times the calibrated rate in px/s, gives pixels; example: 200 ms at
    // 5.0 px/s prints 1.000.
    const double minMoveRa = setup.minMoveMs / 1000.0 * cal.xRate;
    const double minMoveDec = setup.minMoveMs / 1000.0 * cal.yRate;
    Line(FormatC("X guide algorithm = Proportional, Aggression = %.2f, Minimum move = %.3f",
                 setup.raAggression, minMoveRa));
    Line(FormatC("Y guide algorithm = Proportional, Aggression = %.2f, Minimum move = %.3f",
                 setup.decAggression, minMoveDec));
    Line(FormatC("Max RA duration = %d, Max DEC duration = %d, DEC guide mode = %s",
                 setup.maxMoveMs, setup.maxMoveMs, DecModeName(setup.decMode)));
    Line(FormatC("RA Guide Speed = %0.1f a-s/s, Dec Guide Speed = %0.1f a-s/s",
                 setup.raGuideRate * 15.0, setup.decGuideRate * 15.0));
    Line(
        FormatC("RA = %0.2f hr, Dec = %0.1f deg, Hour angle = N/A, Pier side = Unknown, "
                "Rotator pos = N/A, Alt = N/A, Az = N/A",
                setup.raHours, setup.decDeg));
    // The lock position is printed twice, once as the lock position and once as the star position.
    Line(FormatC("Lock position = %.3f, %.3f, Star position = %.3f, %.3f, HFD = 0.00 px", targetX_,
                 targetY_, targetX_, targetY_));
    Line(kRowHeading);
    guidingSection_ = true;
    // Frame numbers restart at 1, and row times count from here.
    frame_ = 0;
    sectionStart_ = Seconds();
}

void StructuredGuideLog::EndGuidingSection() {
    if (file_ == nullptr || !guidingSection_) {
        return;
    }
    Line("Guiding Ends at " + Stamp());
    guidingSection_ = false;
}

void StructuredGuideLog::Info(std::string_view text) {
    // Notes outside a guiding section, including those during calibration, are dropped.
    if (guidingSection_) {
        Line("INFO: " + OneLine(text));
    }
}

void StructuredGuideLog::OnGuidingStarted(double targetX, double targetY) {
    guiding_ = true;
    targetX_ = targetX;
    targetY_ = targetY;
    Sync();
    // Ending first makes each start write a fresh header with the new lock position, even when a
    // section was already open.
    EndGuidingSection();
    BeginGuidingSection();
}

void StructuredGuideLog::OnGuidingStopped() {
    guiding_ = false;
    Sync();
    EndGuidingSection();
}

void StructuredGuideLog::OnGuideStep(const GuideStepReport& report) {
    Sync();
    if (!guidingSection_) {
        return;
    }
    // The counter also advances for dropped frames, so frame numbers match the guide steps
    // received.
    ++frame_;
    const double time = Seconds() - sectionStart_;
    if (!report.haveStar) {
        Line(FormatC("%d,%.3f,\"DROP\",,,,,,,,,,,,,%.f,%.2f,%d,\"No star found\"", frame_, time,
                     0.0, 0.0, kStarErrorNotFound));
        return;
    }
    // Positive east-west pulses are written as W and positive north-south pulses as N; durations
    // are printed unsigned with the direction beside them.
    const char* ra = report.ewMs > 0 ? "W" : (report.ewMs < 0 ? "E" : "");
    const char* dec = report.nsMs > 0 ? "N" : (report.nsMs < 0 ? "S" : "");
    Line(FormatC("%d,%.3f,\"Mount\",%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%d,%s,%d,%s,,,%.f,%.2f,%d",
                 frame_, time, report.dx, report.dy, report.westPx, report.northPx,
                 report.correctionWestPx, report.correctionNorthPx, std::abs(report.ewMs), ra,
                 std::abs(report.nsMs), dec, static_cast<double>(report.star.totalIntensity),
                 static_cast<double>(report.star.signalToNoise), 0));
}

void StructuredGuideLog::OnCalibrationStarted() {
    Sync();
    if (file_ == nullptr) {
        return;
    }
    // Calibration and guiding sections never overlap, so any open guiding section is closed here.
    EndGuidingSection();
    const GuiderSetupSummary setup = context_.setup ? context_.setup() : GuiderSetupSummary{};
    Line("");
    Line("Calibration Begins at " + Stamp());
    CommonHeader(setup);
    Line(FormatC("Mount = %s, Calibration Step = continuous, Assume orthogonal axes = no",
                 OneLine(setup.mountName).c_str()));
    Line(FormatC("RA Guide Speed = %0.1f a-s/s, Dec Guide Speed = %0.1f a-s/s",
                 setup.raGuideRate * 15.0, setup.decGuideRate * 15.0));
    Line(
        FormatC("RA = %0.2f hr, Dec = %0.1f deg, Hour angle = N/A, Pier side = Unknown, "
                "Rotator pos = N/A, Alt = N/A, Az = N/A",
                setup.raHours, setup.decDeg));
    Line("Direction,Step,dx,dy,x,y,Dist");
    calibrationSection_ = true;
}

void StructuredGuideLog::OnCalibrationStep(const CalibrationStepReport& report) {
    Sync();
    // Steps that arrive before OnCalibrationStarted, or after the file was opened in the middle of
    // a calibration, are not logged.
    if (!calibrationSection_) {
        return;
    }
    Line(FormatC("%s,%d,%.3f,%.3f,%.3f,%.3f,%.3f", report.direction, report.step, report.dx,
                 report.dy, report.x, report.y, report.distance));
}

void StructuredGuideLog::OnCalibrationEnded(bool completed, std::string_view reason) {
    Sync();
    if (!calibrationSection_) {
        return;
    }
    if (completed) {
        // The results are read from the setup callback at this point, so they show whatever
        // calibration it holds when the end is reported.
        const GuiderSetupSummary setup = context_.setup ? context_.setup() : GuiderSetupSummary{};
        Line(FormatC("West calibration complete. Angle = %.1f deg, Rate = %.3f px/sec, Parity = %s",
                     setup.calibration.xAngleDeg, setup.calibration.xRate,
                     setup.calibration.mirrored ? "Odd" : "Even"));
        Line(
            FormatC("North calibration complete. Angle = %.1f deg, Rate = %.3f px/sec, Parity = %s",
                    setup.calibration.yAngleDeg, setup.calibration.yRate,
                    setup.calibration.mirrored ? "Odd" : "Even"));
        Line("Calibration complete, mount = " + OneLine(setup.mountName) + ".");
    } else {
        Line("INFO: Calibration failed: " + OneLine(reason));
        Line("Calibration failed, mount = " +
             OneLine(context_.setup ? context_.setup().mountName : std::string()) + ".");
    }
    // Cleared on success and on failure alike, so later steps are ignored until the next start.
    calibrationSection_ = false;
}

void StructuredGuideLog::OnSettleStateChange(std::string_view text) {
    Sync();
    // Written only inside a guiding section, through Info.
    Info("SETTLING STATE CHANGE, " + std::string(text));
}

void StructuredGuideLog::OnDither(double dx, double dy, const GuiderPoint& newLock) {
    Sync();
    Info(FormatC("DITHER by %.3f, %.3f, new lock pos = %.3f, %.3f", dx, dy, newLock.x, newLock.y));
}

void StructuredGuideLog::OnNote(std::string_view text) {
    Sync();
    Info(text);
}

}  // namespace corvale
