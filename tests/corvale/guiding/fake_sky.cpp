/*
 * Simulates a mount, camera and star for guiding tests on a virtual clock. Pulses add arc-seconds
 * to the mount's East and North position, together with optional tracking-error functions of
 * elapsed time. StarPosition maps that position to pixels through the West and North axes set by
 * SetSky. GetStar reports the position with optional seeded jitter, and the mount readbacks derive
 * RA and declination from the same totals. Corrections and continuous moves choose driver
 * directions through the guide state's calibration reversal flags.
 */
#include "tests/corvale/guiding/fake_sky.h"

#include <cmath>
#include <numbers>

namespace corvale::test {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

}  // namespace

FakeSky::FakeSky(VirtualClock& clock, Scheduler& scheduler)
    : clock_(clock), scheduler_(scheduler) {}

void FakeSky::SetSky(double westDeg, bool parity, double arcsecPerPixel) {
    const double w = westDeg * kDegToRad;
    // Parity puts North 90 degrees clockwise from West instead of counter-clockwise.
    const double n = (parity ? westDeg - 90.0 : westDeg + 90.0) * kDegToRad;
    westX_ = std::cos(w);
    westY_ = std::sin(w);
    northX_ = std::cos(n);
    northY_ = std::sin(n);
    scale_ = arcsecPerPixel;
}

double FakeSky::TrueEast() const {
    // Tracking error is evaluated at the virtual seconds elapsed and added to the pulsed motion.
    return pulsedEast + (trackingEast ? trackingEast(Elapsed()) : 0.0);
}

double FakeSky::TrueNorth() const {
    return pulsedNorth + (trackingNorth ? trackingNorth(Elapsed()) : 0.0);
}

std::pair<double, double> FakeSky::StarPosition() const {
    if (starFrozen) {
        return {baseX, baseY};
    }
    // Moving the mount East moves the image West; moving it North moves the image South.
    const double e = TrueEast() / scale_;
    const double n = TrueNorth() / scale_;
    return {baseX + e * westX_ - n * northX_, baseY + e * westY_ - n * northY_};
}

void FakeSky::SendPulse(int direction, int ms) {
    pulses.push_back(Pulse{direction, ms});
    const double seconds = ms / 1000.0;
    // A 500 ms pulse at 0.5 sidereal and declination 0 moves 15 x 0.5 x 0.5 = 3.75". Only the RA
    // move shrinks with cos(declination).
    const double east = raRate * 15.0 * std::cos(declination * kDegToRad) * seconds;
    const double north = decRate * 15.0 * seconds;
    switch (direction) {
        case 0:
            pulsedNorth += nsReversedMount ? -north : north;
            break;
        case 1:
            pulsedNorth += nsReversedMount ? north : -north;
            break;
        case 2:
            pulsedEast += ewReversedMount ? -east : east;
            break;
        case 3:
            pulsedEast += ewReversedMount ? east : -east;
            break;
        default:
            break;
    }
}

starsift::HRESULT FakeSky::GetStar(float* x, float* y, float* background, float* fwhm,
                                   float* intensity) {
    *background = 10;
    *fwhm = 2.5f;
    *intensity = 200;
    // A lost star is still reported as S_OK, with both coordinates at -1.
    if (!starVisible) {
        *x = -1;
        *y = -1;
        return starsift::S_OK;
    }
    auto [px, py] = StarPosition();
    if (seeingSigmaPx > 0) {
        std::normal_distribution<double> jitter(0.0, seeingSigmaPx);
        px += jitter(noise_);
        py += jitter(noise_);
    }
    *x = static_cast<float>(px);
    *y = static_cast<float>(py);
    return starsift::S_OK;
}

starsift::HRESULT FakeSky::GetFrameCounter(int32_t* count) {
    *count = static_cast<int32_t>(Elapsed() * framesPerSecond);
    return starsift::S_OK;
}

void FakeSky::DispatchCorrection(int ewMs, int nsMs, GuidePulseReporter* sender,
                                 std::uint32_t referenceMs, int statusFlags) {
    // A pair of zero pulses is neither recorded nor reported.
    if (ewMs == 0 && nsMs == 0) {
        return;
    }
    dispatched.emplace_back(ewMs, nsMs);
    const Calibration& c = guide_.calibration;
    if (ewMs != 0) {
        if (sender != nullptr) {
            sender->ReportGuidePulse(ewMs, 0, referenceMs, statusFlags);
        }
        const bool west = ewMs > 0;
        // A positive ewMs means West, which maps to driver direction 3, or to 2 when the
        // calibration marks East-West as reversed.
        SendPulse(west != c.EWReversed ? 3 : 2, std::abs(ewMs));
    }
    if (nsMs != 0) {
        if (sender != nullptr) {
            sender->ReportGuidePulse(0, nsMs, referenceMs, statusFlags);
        }
        const bool north = nsMs > 0;
        SendPulse(north != c.NSReversed ? 0 : 1, std::abs(nsMs));
    }
}

double FakeSky::ReadRightAscension(double fallbackHours) {
    if (!CanReport()) {
        return fallbackHours;
    }
    const double hours =
        rightAscension + TrueEast() / (15.0 * 3600.0 * std::cos(declination * kDegToRad));
    // Applying fmod twice keeps negative hours in range: -0.5 becomes 23.5.
    return std::fmod(std::fmod(hours, 24.0) + 24.0, 24.0);
}

double FakeSky::ReadDeclination(double fallbackDegrees) {
    // Readbacks need a connected mount that is not limited to pulse guiding; otherwise the
    // caller's fallback is returned.
    return CanReport() ? declination + TrueNorth() / 3600.0 : fallbackDegrees;
}

bool FakeSky::ReadPierSideWest(bool fallbackWest) {
    return CanReport() ? pierWest : fallbackWest;
}

void FakeSky::StartMove(MoveKind kind) {
    ++moveStarts;
    const Calibration& c = guide_.calibration;
    switch (kind) {
        case MoveKind::kEast:
            moveDirection_ = c.EWReversed ? 3 : 2;
            break;
        case MoveKind::kWest:
            moveDirection_ = c.EWReversed ? 2 : 3;
            break;
        case MoveKind::kNorth:
            moveDirection_ = c.NSReversed ? 1 : 0;
            break;
        case MoveKind::kSouth:
            moveDirection_ = c.NSReversed ? 0 : 1;
            break;
    }
    movePulseCount_ = 0;
    moving_ = true;
    // The 750 ms timer calls onMoveTimer when one is set, and MoveStep otherwise.
    scheduler_.StartTimer(TimerId::kMoveStep, 750, [this] {
        if (onMoveTimer) {
            onMoveTimer();
        } else {
            MoveStep();
        }
    });
}

void FakeSky::MoveStep() {
    // A timer tick after StopMove stops the timer instead of pulsing.
    if (!moving_) {
        scheduler_.StopTimer(TimerId::kMoveStep);
        return;
    }
    // A busy mount skips this tick without counting it, so StopMove reports less movement.
    if (mountBusy) {
        return;
    }
    SendPulse(moveDirection_, 500);
    ++movePulseCount_;
}

double FakeSky::StopMove() {
    ++stopMoves;
    moving_ = false;
    scheduler_.Sleep(500);
    // Each step is a 500 ms pulse, so three steps report 1.5 s.
    return movePulseCount_ * 0.5;
}

void FakeSky::ApplySetup(const MountSettings& settings) {
    // Setup and guide position pass straight into the shared ScopeGuideState that
    // DispatchCorrection and StartMove read.
    guide_.ApplyMountSettings(settings);
}

void FakeSky::SetGuidePosition(float x, float y) {
    guide_.SetGuideTarget(x, y);
}

}  // namespace corvale::test
