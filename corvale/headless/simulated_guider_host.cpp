/*
 * Presents the simulated session to a guider control interface. Queries read the session state,
 * the setup and the video feed, and commands drive the session's calibration, guiding and dither.
 * At construction the host registers as the session's event listener and forwards each guiding and
 * calibration event to its own listeners. It also turns prompts into alerts of type question,
 * warning or info for its alert sinks. The destructor unregisters both, so the session must
 * outlive the host.
 */
#include "corvale/headless/simulated_guider_host.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "corvale/guiding/engine_access.h"
#include "corvale/mount/scope_mover.h"

namespace corvale {

namespace {
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
}

SimulatedGuiderHost::SimulatedGuiderHost(SimulatedSession& session) : session_(session) {
    // From here on the session's guiding and calibration events arrive at the On methods at the
    // end of this file.
    session_.Session().SetEventListener(this);
    session_.Prompts().SetObserver([this](PromptKind kind, std::string_view text, bool question) {
        // A question takes precedence over the prompt's kind, so a warning asked as a question is
        // reported as "question".
        const char* type =
            question ? "question" : (kind == PromptKind::kWarning ? "warning" : "info");
        for (GuiderEventSink* sink : alertSinks_) {
            sink->OnAlert(text, type);
        }
    });
}

SimulatedGuiderHost::~SimulatedGuiderHost() {
    session_.Session().SetEventListener(nullptr);
    session_.Prompts().SetObserver(nullptr);
}

bool SimulatedGuiderHost::Connected() {
    return session_.SessionMount().IsConnected();
}

bool SimulatedGuiderHost::SetConnected(bool connected, std::string* error) {
    // The simulated equipment cannot change its connection state. A request for the state it
    // already has succeeds; any other request fails with a reason.
    if (connected == Connected()) {
        return true;
    }
    if (error != nullptr) {
        *error =
            connected ? "the mount does not connect" : "the simulated equipment stays connected";
    }
    return false;
}

bool SimulatedGuiderHost::Capturing() {
    // Guiding and calibrating read frames, whoever started them.
    return capturing_ || Guiding() || Calibrating();
}

bool SimulatedGuiderHost::StartCapture() {
    capturing_ = true;
    return true;
}

void SimulatedGuiderHost::StopCapture() {
    // Besides ending capture, this cancels an open calibration, stops guiding and clears both
    // pauses, so a later start does not begin paused.
    if (Calibrating()) {
        session_.CalibrationBox().Cancel();
    }
    session_.StopGuiding();
    session_.Session().State().PulsesPaused = false;
    session_.Session().State().ReadsPaused = false;
    capturing_ = false;
}

std::int64_t SimulatedGuiderHost::FrameCounter() {
    return session_.Feed().FramesAnalysed();
}

GuiderStar SimulatedGuiderHost::Star() {
    // Both reads go through the feed, which catches up first, so the star reflects frames up to
    // now. Mass is the total intensity and hfd is the fwhm reading.
    StarSample star;
    SimVideoFeed& engine = session_.Feed();
    engine.GetStar(&star.x, &star.y, &star.background, &star.fwhm, &star.intensity);
    engine.GetStarQuality(&star.seeing, &star.totalIntensity, &star.gaussFwhm, &star.saturated,
                          &star.signalToNoise, &star.signalPixels, &star.backgroundDeviation);
    GuiderStar found;
    found.found = star.HasStar();
    found.x = star.x;
    found.y = star.y;
    found.mass = star.totalIntensity;
    found.snr = star.signalToNoise;
    found.hfd = star.fwhm;
    return found;
}

bool SimulatedGuiderHost::StarImage(int size, GuiderStarImage* image) {
    const GuiderStar star = Star();
    const std::vector<std::uint8_t>& frame = session_.Feed().LastFrame();
    const int width = session_.Camera().Width();
    const int height = session_.Camera().Height();
    // Fails when there is no star, when the size is zero or negative, or when the last frame does
    // not hold width times height bytes.
    if (!star.found || size <= 0 || frame.size() != static_cast<std::size_t>(width) * height) {
        return false;
    }
    // The box is centred on the star and pushed back inside the frame. Example: width 640, size
    // 32, star at x 630.4: left is 614, clamped to 608, so starX is 22.4. A size wider than the
    // frame gives left 0 and a box cut to the frame's width.
    const int left = std::clamp(static_cast<int>(star.x) - size / 2, 0, std::max(0, width - size));
    const int top = std::clamp(static_cast<int>(star.y) - size / 2, 0, std::max(0, height - size));
    image->frame = FrameCounter();
    image->width = std::min(size, width);
    image->height = std::min(size, height);
    image->starX = star.x - left;
    image->starY = star.y - top;
    image->pixels.clear();
    for (int y = top; y < top + image->height; ++y) {
        for (int x = left; x < left + image->width; ++x) {
            image->pixels.push_back(frame[static_cast<std::size_t>(y) * width + x]);
        }
    }
    return true;
}

bool SimulatedGuiderHost::Calibrated() {
    return session_.Session().State().Calibrated;
}

void SimulatedGuiderHost::ClearCalibration() {
    // Clears both the session's flag and the one stored in the setup, so neither still reports a
    // calibration.
    session_.Session().State().Calibrated = false;
    session_.Setup().Session().MountCalibrated = false;
}

bool SimulatedGuiderHost::Calibrating() {
    return session_.CalibrationBox().IsOpen();
}

bool SimulatedGuiderHost::StartCalibration(std::string* error) {
    capturing_ = true;
    // Success is judged by whether the calibration box opened; the call itself returns nothing to
    // check.
    session_.Session().FullCalibrate();
    if (!Calibrating()) {
        if (error != nullptr) {
            *error = "calibration did not start";
        }
        return false;
    }
    return true;
}

GuiderCalibration SimulatedGuiderHost::Calibration() {
    const corvale::Calibration& c = session_.Guide().calibration;
    GuiderCalibration data;
    data.calibrated = Calibrated();
    // Angles of the west and north axes on the image, in degrees from the x axis, between -180 and
    // 180. Example: West (0, 1) gives 90.
    data.xAngleDeg = std::atan2(c.WestY, c.WestX) * kRadToDeg;
    data.yAngleDeg = std::atan2(c.NorthY, c.NorthX) * kRadToDeg;
    data.xRate = c.EWRate;
    data.yRate = c.NSRate;
    data.mirrored = session_.Setup().Data().ViewParity;
    data.declinationDeg = session_.Setup().Data().Declination;
    return data;
}

bool SimulatedGuiderHost::Guiding() {
    return session_.Session().State().Guiding;
}

bool SimulatedGuiderHost::StartGuiding(std::string* error) {
    capturing_ = true;
    if (!session_.StartGuiding()) {
        if (error != nullptr) {
            *error = "guiding did not start";
        }
        return false;
    }
    return true;
}

void SimulatedGuiderHost::StopGuiding() {
    session_.StopGuiding();
}

GuiderPoint SimulatedGuiderHost::GuideTarget() {
    const corvale::Calibration& c = session_.Guide().calibration;
    return GuiderPoint{c.GuideTargetX, c.GuideTargetY};
}

bool SimulatedGuiderHost::Dither(double amountPx, bool raOnly, GuiderPoint* newLock,
                                 GuiderPoint* raDec) {
    // A zero or negative amount passes this check but moves nothing, and reports a zero offset
    // with the current target.
    if (!Guiding() || !std::isfinite(amountPx)) {
        return false;
    }
    ScopeGuideState& guide = session_.Guide();
    const GuiderPoint before = GuideTarget();
    if (amountPx > 0) {
        // The session's own dither, with its spread set to the amount asked for.
        DitherState& dither = guide.dither;
        SetupData& setup = session_.Setup().Data();
        const float sigma = dither.DitherSigma;
        const float radius = dither.DitherMaxRadius;
        const bool ditherRa = setup.DitherRA;
        // The session's dither radius and sigma are swapped for the amount asked (radius the
        // amount, sigma half of it) and restored right after. The setup therefore keeps its own
        // values, and raOnly forces RA dithering for this one call only.
        dither.DitherMaxRadius = static_cast<float>(amountPx);
        dither.DitherSigma = static_cast<float>(amountPx / 2.0);
        setup.DitherRA = ditherRa || raOnly;
        session_.Dither();
        dither.DitherSigma = sigma;
        dither.DitherMaxRadius = radius;
        setup.DitherRA = ditherRa;
    }
    const GuiderPoint after = GuideTarget();
    const corvale::Calibration& c = guide.calibration;
    // The pixel shift is turned into axis terms by projecting it on the calibration's west and
    // north vectors. Example: shift (3, 4), West (1, 0), North (0, 1) gives (3, 4).
    const double dx = after.x - before.x;
    const double dy = after.y - before.y;
    *newLock = after;
    *raDec = GuiderPoint{dx * c.WestX + dy * c.WestY, dx * c.NorthX + dy * c.NorthY};
    return true;
}

void SimulatedGuiderHost::SetPaused(bool paused, bool full) {
    SessionState& state = session_.Session().State();
    state.PulsesPaused = paused;
    // A full pause stops reads as well as pulses, while a partial pause stops pulses only.
    // Unpausing clears both.
    state.ReadsPaused = paused && full;
}

double SimulatedGuiderHost::PixelScale() {
    return session_.Setup().Derived().ArcSecPerPixel;
}

int SimulatedGuiderHost::GuidePeriodMs() {
    // Seconds are converted to rounded milliseconds, e.g. 2.5 s gives 2500.
    return static_cast<int>(std::lround(session_.Setup().Data().GuidePeriod * 1000.0));
}

bool SimulatedGuiderHost::SetGuidePeriodMs(int ms) {
    // Zero and negative periods are refused. A valid value such as 1500 ms is stored as 1.5 s.
    if (ms <= 0) {
        return false;
    }
    session_.Setup().Data().GuidePeriod = static_cast<float>(ms / 1000.0);
    return true;
}

GuiderPoint SimulatedGuiderHost::FrameSize() {
    return GuiderPoint{static_cast<double>(session_.Camera().Width()),
                       static_cast<double>(session_.Camera().Height())};
}

DecGuideMode SimulatedGuiderHost::DecMode() {
    const CorrectionSettings& c = session_.Guide().correction;
    // Both directions blocked means off. Blocking only south leaves north corrections, hence
    // North, and the reverse gives South.
    if (c.BlockN && c.BlockS) {
        return DecGuideMode::kOff;
    }
    if (c.BlockS) {
        return DecGuideMode::kNorth;
    }
    if (c.BlockN) {
        return DecGuideMode::kSouth;
    }
    return DecGuideMode::kAuto;
}

void SimulatedGuiderHost::SetDecMode(DecGuideMode mode) {
    const bool blockN = mode == DecGuideMode::kOff || mode == DecGuideMode::kSouth;
    const bool blockS = mode == DecGuideMode::kOff || mode == DecGuideMode::kNorth;
    // The mode is written both to the setup and to the live correction settings, so guiding uses
    // it at once and the setup keeps it.
    SetupData& setup = session_.Setup().Data();
    setup.BlockNCorr = blockN;
    setup.BlockSCorr = blockS;
    CorrectionSettings& c = session_.Guide().correction;
    c.BlockN = blockN;
    c.BlockS = blockS;
}

std::string SimulatedGuiderHost::ProfileName() {
    const std::string& file = session_.SetupFile();
    // The profile name is the setup file's name without folder or extension, e.g. a path ending in
    // "scope.ini" gives "scope". With no file it is "Default".
    return file.empty() ? std::string("Default") : std::filesystem::path(file).stem().string();
}

GuiderSetupSummary SimulatedGuiderHost::SetupSummary() {
    const SetupData& data = session_.Setup().Data();
    GuiderSetupSummary summary;
    summary.profileName = ProfileName();
    summary.cameraName = data.CameraName;
    summary.mountName = data.ASCOMScopeName;
    summary.arcsecPerPixel = PixelScale();
    summary.focalLengthMm = session_.Setup().Derived().CalibratedFocalLength;
    summary.pixelSizeUm = data.PixSize;
    summary.frameWidth = session_.Camera().Width();
    summary.frameHeight = session_.Camera().Height();
    summary.guidePeriodMs = GuidePeriodMs();
    summary.raAggression = data.RAAgg;
    summary.decAggression = data.DecAgg;
    // The minimum and maximum moves are rounded to whole milliseconds.
    summary.minMoveMs = static_cast<int>(std::lround(session_.Guide().correction.MinMove));
    summary.maxMoveMs = static_cast<int>(std::lround(session_.Guide().correction.MaxMove));
    summary.decMode = DecMode();
    summary.raGuideRate = data.RARate;
    summary.decGuideRate = data.DecRate;
    summary.calibration = Calibration();
    summary.raHours = session_.SessionMount().ReadRightAscension(0.0);
    summary.decDeg = session_.SessionMount().ReadDeclination(data.Declination);
    return summary;
}

// This and the methods below hand each session event, unchanged, to every registered listener.
void SimulatedGuiderHost::OnGuidingStarted(double targetX, double targetY) {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnGuidingStarted(targetX, targetY);
    }
}

void SimulatedGuiderHost::OnGuidingStopped() {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnGuidingStopped();
    }
}

void SimulatedGuiderHost::OnGuideStep(const GuideStepReport& report) {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnGuideStep(report);
    }
}

void SimulatedGuiderHost::OnCalibrationStarted() {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnCalibrationStarted();
    }
}

void SimulatedGuiderHost::OnCalibrationStep(const CalibrationStepReport& report) {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnCalibrationStep(report);
    }
}

void SimulatedGuiderHost::OnCalibrationEnded(bool completed, std::string_view reason) {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnCalibrationEnded(completed, reason);
    }
}

}  // namespace corvale
