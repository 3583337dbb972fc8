/*
 * Adapts a LiveSession to the guider protocol: each GuiderHost query or command reads or drives
 * the session, its setup model and the guide mount's state. Session events arrive through
 * GuidingEventListener and go to every added listener in order, and prompts go to every alert
 * sink. Without a frame source the host switches on the session's kept gray copies and reads
 * those, switching them off again on destruction. Declination modes are written both to the setup
 * and to the live correction state.
 */
#include "corvale/session/live_guider_host.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "corvale/guider/star_search.h"
#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/mover/mover_guide_mount.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/setup/setup_model.h"

namespace corvale {

namespace {
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
}

LiveGuiderHost::LiveGuiderHost(LiveSession& session, FrameSource frames)
    : session_(session), frames_(std::move(frames)) {
    // The session's copy is filled only while KeepLatestFrame is on; ownFrames_ remembers to
    // switch it off again.
    if (!frames_) {
        ownFrames_ = true;
        session_.KeepLatestFrame(true);
        frames_ = [this](GrayFrameCopy* frame) { return session_.LatestFrame(frame); };
    }
    // The destructor sets the listener back to null, so the session does not call into a destroyed
    // host.
    session_.Guiding().SetEventListener(this);
}

LiveGuiderHost::~LiveGuiderHost() {
    session_.Guiding().SetEventListener(nullptr);
    if (ownFrames_) {
        session_.KeepLatestFrame(false);
    }
}

void LiveGuiderHost::RemoveAlertSink(GuiderEventSink* sink) {
    // Erase-remove drops every copy of the pointer, so a sink added twice goes away in one call.
    alertSinks_.erase(std::remove(alertSinks_.begin(), alertSinks_.end(), sink), alertSinks_.end());
}

void LiveGuiderHost::RemoveListener(GuidingEventListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void LiveGuiderHost::OnPrompt(PromptKind kind, std::string_view text, bool question) {
    // A question is reported as "question" whatever its kind; otherwise a warning is "warning" and
    // any other kind "info".
    const char* type = question ? "question" : (kind == PromptKind::kWarning ? "warning" : "info");
    for (GuiderEventSink* sink : alertSinks_) {
        sink->OnAlert(text, type);
    }
}

ScopeGuideState& LiveGuiderHost::Guide() {
    return session_.GuideMount().GuideState();
}

bool LiveGuiderHost::Connected() {
    return session_.GuideMount().IsConnected();
}

bool LiveGuiderHost::SetConnected(bool connected, std::string* error) {
    // Asking for the present state succeeds without doing anything.
    if (connected == Connected()) {
        return true;
    }
    if (connected) {
        SetupData& data = session_.Setup().Data();
        // Connecting needs a mount name in the setup; an empty name fails like a refused
        // connection.
        if (!data.ASCOMScopeName.empty() &&
            session_.Mover().ConnectFromSetup(data, data.ASCOMScopeName, false)) {
            return true;
        }
        if (error != nullptr) {
            *error = "the mount does not connect";
        }
        return false;
    }
    // Guiding and the window depend on the mount for the whole night: only the user
    // disconnects it.
    if (error != nullptr) {
        *error = "Corvale keeps its camera and mount connected";
    }
    return false;
}

bool LiveGuiderHost::Capturing() {
    return !session_.CaptureStopped();
}

bool LiveGuiderHost::StartCapture() {
    return session_.StartCapture(nullptr);
}

void LiveGuiderHost::StopCapture() {
    session_.StopCapture();
}

std::int64_t LiveGuiderHost::FrameCounter() {
    // Counts frames over all captures of the session, since the session adds those of torn-down
    // captures.
    return static_cast<std::int64_t>(session_.DeviceStatus().framesDelivered);
}

GuiderStar LiveGuiderHost::Star() {
    GuiderStar found;
    // Without a running capture there is no engine, and the star comes back with its defaults and
    // not found.
    EngineLease engine(session_.Engine());
    if (!engine) {
        return found;
    }
    StarSample star;
    engine->GetStar(&star.x, &star.y, &star.background, &star.fwhm, &star.intensity);
    engine->GetStarQuality(&star.seeing, &star.totalIntensity, &star.gaussFwhm, &star.saturated,
                           &star.signalToNoise, &star.signalPixels, &star.backgroundDeviation);
    // found follows the sample's own test; hfd carries the engine's FWHM value.
    found.found = star.HasStar();
    found.x = star.x;
    found.y = star.y;
    found.mass = star.totalIntensity;
    found.snr = star.signalToNoise;
    found.hfd = star.fwhm;
    return found;
}

bool LiveGuiderHost::FindStarIn(const GuiderRect& roi, GuiderStar* star) {
    GrayFrameCopy frame;
    // A stopped capture or no frame from the source fails before any search.
    if (session_.CaptureStopped() || !frames_(&frame)) {
        return false;
    }
    const GuiderStar found =
        BrightestStarIn(GrayView{frame.pixels.data(), frame.width, frame.height}, roi);
    if (!found.found) {
        return false;
    }
    // The analysis follows the star inside its lock radius from here on.
    session_.SetLockPosition(static_cast<int>(std::lround(found.x)),
                             static_cast<int>(std::lround(found.y)));
    session_.SetLocked(true);
    *star = found;
    return true;
}

bool LiveGuiderHost::StarImage(int size, GuiderStarImage* image) {
    const GuiderStar star = Star();
    GrayFrameCopy frame;
    // A frame whose pixel count is not width times height is refused, so the row indexing below
    // stays inside it.
    if (!star.found || size <= 0 || !frames_(&frame) || frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height) {
        return false;
    }
    const int width = frame.width;
    const int height = frame.height;
    // The box is centred on the star and shifted to stay inside the frame. Example: size 32, width
    // 640, star x 630: left = clamp(614, 0, 608) = 608.
    const int left = std::clamp(static_cast<int>(star.x) - size / 2, 0, std::max(0, width - size));
    const int top = std::clamp(static_cast<int>(star.y) - size / 2, 0, std::max(0, height - size));
    image->frame = FrameCounter();
    // A frame smaller than size gives a smaller image with left or top 0; starX and starY are
    // relative to the box.
    image->width = std::min(size, width);
    image->height = std::min(size, height);
    image->starX = star.x - left;
    image->starY = star.y - top;
    image->pixels.clear();
    for (int y = top; y < top + image->height; ++y) {
        for (int x = left; x < left + image->width; ++x) {
            image->pixels.push_back(frame.pixels[static_cast<std::size_t>(y) * width + x]);
        }
    }
    return true;
}

bool LiveGuiderHost::Calibrated() {
    return session_.Guiding().State().Calibrated;
}

void LiveGuiderHost::ClearCalibration() {
    // Clears both the running session's flag and the one kept in the setup's session data.
    session_.Guiding().State().Calibrated = false;
    session_.Setup().Session().MountCalibrated = false;
}

bool LiveGuiderHost::Calibrating() {
    return session_.Calibrating();
}

bool LiveGuiderHost::StartCalibration(std::string* error) {
    // A stopped capture is started first, and its start error is passed up.
    if (session_.CaptureStopped() && !session_.StartCapture(error)) {
        return false;
    }
    // Calibrate returns nothing; the open calibration box is the sign that a run began.
    session_.Calibrate();
    if (!Calibrating()) {
        if (error != nullptr) {
            *error = "calibration did not start";
        }
        return false;
    }
    return true;
}

GuiderCalibration LiveGuiderHost::Calibration() {
    const corvale::Calibration& c = Guide().calibration;
    GuiderCalibration data;
    data.calibrated = Calibrated();
    // Directions of the calibrated west and north vectors in the image, in degrees from the x
    // axis, from atan2 of their y and x parts.
    data.xAngleDeg = std::atan2(c.WestY, c.WestX) * kRadToDeg;
    data.yAngleDeg = std::atan2(c.NorthY, c.NorthX) * kRadToDeg;
    data.xRate = c.EWRate;
    data.yRate = c.NSRate;
    data.mirrored = session_.Setup().Data().ViewParity;
    data.declinationDeg = session_.Setup().Data().Declination;
    return data;
}

bool LiveGuiderHost::Guiding() {
    return session_.Guiding().State().Guiding;
}

bool LiveGuiderHost::StartGuiding(std::string* error) {
    if (session_.CaptureStopped() && !session_.StartCapture(error)) {
        return false;
    }
    // SetGuiding toggles only when the state differs and reports whether guiding ended up on.
    if (!session_.SetGuiding(true)) {
        if (error != nullptr) {
            *error = "guiding did not start";
        }
        return false;
    }
    return true;
}

void LiveGuiderHost::StopGuiding() {
    session_.SetGuiding(false);
}

GuiderPoint LiveGuiderHost::GuideTarget() {
    const corvale::Calibration& c = Guide().calibration;
    return GuiderPoint{c.GuideTargetX, c.GuideTargetY};
}

bool LiveGuiderHost::Dither(double amountPx, bool raOnly, GuiderPoint* newLock,
                            GuiderPoint* raDec) {
    // Works only while guiding and with a finite amount; zero or a negative amount moves nothing
    // but still reports the target with a zero shift.
    if (!Guiding() || !std::isfinite(amountPx)) {
        return false;
    }
    ScopeGuideState& guide = Guide();
    const GuiderPoint before = GuideTarget();
    if (amountPx > 0) {
        // The session's own dither, with its spread set to the amount asked for.
        DitherState& dither = guide.dither;
        SetupData& setup = session_.Setup().Data();
        // The session's own dither settings are saved, replaced for one dither and restored, so
        // later dithers keep the user's spread. Example: 4 px gives maximum radius 4 and sigma 2.
        const float sigma = dither.DitherSigma;
        const float radius = dither.DitherMaxRadius;
        const bool ditherRa = setup.DitherRA;
        dither.DitherMaxRadius = static_cast<float>(amountPx);
        dither.DitherSigma = static_cast<float>(amountPx / 2.0);
        // raOnly can only add the RA restriction; a setup already limited to RA stays so.
        setup.DitherRA = ditherRa || raOnly;
        session_.Dither();
        dither.DitherSigma = sigma;
        dither.DitherMaxRadius = radius;
        setup.DitherRA = ditherRa;
    }
    const GuiderPoint after = GuideTarget();
    const corvale::Calibration& c = guide.calibration;
    const double dx = after.x - before.x;
    const double dy = after.y - before.y;
    *newLock = after;
    *raDec = GuiderPoint{dx * c.WestX + dy * c.WestY, dx * c.NorthX + dy * c.NorthY};
    return true;
}

void LiveGuiderHost::SetPaused(bool paused, bool full) {
    SessionState& state = session_.Guiding().State();
    state.PulsesPaused = paused;
    // Unpausing clears both flags; reads pause only when a full pause is asked for.
    state.ReadsPaused = paused && full;
}

double LiveGuiderHost::PixelScale() {
    return session_.Setup().Derived().ArcSecPerPixel;
}

int LiveGuiderHost::GuidePeriodMs() {
    // GuidePeriod is held in seconds: 1.5 gives 1500 ms.
    return static_cast<int>(std::lround(session_.Setup().Data().GuidePeriod * 1000.0));
}

bool LiveGuiderHost::SetGuidePeriodMs(int ms) {
    // Zero or negative periods are refused and leave the setup unchanged.
    if (ms <= 0) {
        return false;
    }
    session_.Setup().Data().GuidePeriod = static_cast<float>(ms / 1000.0);
    return true;
}

GuiderPoint LiveGuiderHost::FrameSize() {
    const SetupData& data = session_.Setup().Data();
    return GuiderPoint{static_cast<double>(data.CameraWidth),
                       static_cast<double>(data.CameraHeight)};
}

DecGuideMode LiveGuiderHost::DecMode() {
    const CorrectionSettings& c = Guide().correction;
    // Two block flags map to four modes: both blocked is off, only south blocked leaves north
    // corrections, only north blocked leaves south, neither blocked is auto.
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

void LiveGuiderHost::SetDecMode(DecGuideMode mode) {
    // The inverse of DecMode; the flags go to both the setup and the live correction state, so
    // saved and running settings agree.
    const bool blockN = mode == DecGuideMode::kOff || mode == DecGuideMode::kSouth;
    const bool blockS = mode == DecGuideMode::kOff || mode == DecGuideMode::kNorth;
    SetupData& setup = session_.Setup().Data();
    setup.BlockNCorr = blockN;
    setup.BlockSCorr = blockS;
    CorrectionSettings& c = Guide().correction;
    c.BlockN = blockN;
    c.BlockS = blockS;
}

std::string LiveGuiderHost::ProfileName() {
    const std::string& file = session_.SetupFile();
    // Without a setup file the name is "Default"; otherwise it is the file name without folder and
    // extension: /x/night.cfg gives night.
    return file.empty() ? std::string("Default") : std::filesystem::path(file).stem().string();
}

GuiderSetupSummary LiveGuiderHost::SetupSummary() {
    const SetupData& data = session_.Setup().Data();
    GuiderSetupSummary summary;
    summary.profileName = ProfileName();
    summary.cameraName = data.CameraName;
    summary.mountName = data.ASCOMScopeName;
    summary.arcsecPerPixel = PixelScale();
    summary.focalLengthMm = session_.Setup().Derived().CalibratedFocalLength;
    summary.pixelSizeUm = data.PixSize;
    summary.frameWidth = data.CameraWidth;
    summary.frameHeight = data.CameraHeight;
    summary.guidePeriodMs = GuidePeriodMs();
    summary.raAggression = data.RAAgg;
    summary.decAggression = data.DecAgg;
    // The move limits are rounded to whole numbers for the summary's millisecond fields.
    summary.minMoveMs = static_cast<int>(std::lround(Guide().correction.MinMove));
    summary.maxMoveMs = static_cast<int>(std::lround(Guide().correction.MaxMove));
    summary.decMode = DecMode();
    summary.raGuideRate = data.RARate;
    summary.decGuideRate = data.DecRate;
    summary.calibration = Calibration();
    summary.raHours = session_.GuideMount().ReadRightAscension(0.0);
    summary.decDeg = session_.GuideMount().ReadDeclination(data.Declination);
    return summary;
}

void LiveGuiderHost::OnGuidingStarted(double targetX, double targetY) {
    // Each forwarded event reaches listeners in the order they were added.
    for (GuidingEventListener* listener : listeners_) {
        listener->OnGuidingStarted(targetX, targetY);
    }
}

void LiveGuiderHost::OnGuidingStopped() {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnGuidingStopped();
    }
}

void LiveGuiderHost::OnGuideStep(const GuideStepReport& report) {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnGuideStep(report);
    }
}

void LiveGuiderHost::OnCalibrationStarted() {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnCalibrationStarted();
    }
}

void LiveGuiderHost::OnCalibrationStep(const CalibrationStepReport& report) {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnCalibrationStep(report);
    }
}

void LiveGuiderHost::OnCalibrationEnded(bool completed, std::string_view reason) {
    for (GuidingEventListener* listener : listeners_) {
        listener->OnCalibrationEnded(completed, reason);
    }
}

}  // namespace corvale
