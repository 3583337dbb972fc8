#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "corvale/guiding/guide_mount.h"
#include "corvale/setup/mount_link.h"
#include "platform/scheduler.h"
#include "platform/virtual_clock.h"
#include "tests/corvale/guiding/stub_engine.h"

namespace corvale::test {

// A star, a camera and a mount in one: pulses move the mount at once, the star image moves
// with it along the true sky axes of the camera, and the engine reports where it is. It is
// the engine (IStarsift), the mover (GuideMount) and the setup's telescope (MountLink).
class FakeSky final : public StubEngine, public GuideMount, public MountLink {
public:
    FakeSky(VirtualClock& clock, Scheduler& scheduler);

    // The true sky on the image: West at this angle (degrees, from +x towards +y), North at
    // +90 or, with parity, -90 from it; image scale in arc-seconds per pixel.
    void SetSky(double westDeg, bool parity, double arcsecPerPixel);

    // Where the star sits with the mount at its start, pixels.
    double baseX = 320;
    double baseY = 240;
    double raRate = 0.5;  // guide rates, fractions of sidereal
    double decRate = 0.5;
    double declination = 0;        // degrees
    double rightAscension = 6;     // hours, at the start
    bool ewReversedMount = false;  // the mount moves East when told West
    bool nsReversedMount = false;
    bool hasDriver = true;
    bool connected = true;
    bool pulseGuideOnly = false;
    bool pierWest = false;
    bool starVisible = true;
    bool starFrozen = false;   // the image does not follow the mount
    bool mountBusy = false;    // continuous moves send nothing
    double seeingSigmaPx = 0;  // gaussian jitter of the measured position
    // Tracking error of the mount, arc-seconds towards East and North, as a function of the
    // virtual seconds elapsed.
    std::function<double(double)> trackingEast;
    std::function<double(double)> trackingNorth;
    double framesPerSecond = 10;

    // Arc-seconds the mount has moved by pulses, physically East and North.
    double pulsedEast = 0;
    double pulsedNorth = 0;

    // The true pointing error against the start, arc-seconds.
    double TrueEast() const;
    double TrueNorth() const;
    std::pair<double, double> StarPosition() const;

    // Every pulse sent, in driver directions (0 N, 1 S, 2 E, 3 W).
    struct Pulse {
        int direction = 0;
        int ms = 0;
    };
    std::vector<Pulse> pulses;
    std::vector<std::pair<int, int>> dispatched;  // ewMs, nsMs of every correction
    int stopMoves = 0;
    int moveStarts = 0;
    std::function<void()> onMoveTimer;  // what the move timer calls (the session's handler)

    void SendPulse(int direction, int ms);

    // IStarsift
    starsift::HRESULT GetStar(float* x, float* y, float* background, float* fwhm,
                              float* intensity) override;
    starsift::HRESULT GetFrameCounter(int32_t* count) override;

    // GuideMount
    void DispatchCorrection(int ewMs, int nsMs, GuidePulseReporter* sender,
                            std::uint32_t referenceMs, int statusFlags) override;
    double ReadRightAscension(double fallbackHours) override;
    double ReadDeclination(double fallbackDegrees) override;
    bool ReadPierSideWest(bool fallbackWest) override;
    ScopeGuideState& GuideState() override { return guide_; }
    bool HasDriver() override { return hasDriver; }
    bool IsConnected() override { return hasDriver && connected; }
    bool PulseGuideOnly() override { return pulseGuideOnly; }
    void StartMove(MoveKind kind) override;
    void MoveStep() override;
    double StopMove() override;

    // MountLink
    void ApplySetup(const MountSettings& settings) override;
    void SetGuidePosition(float x, float y) override;
    bool TelescopeValid() const override { return hasDriver; }
    std::optional<bool> CanSetGuideRates() override { return false; }
    bool SetGuideRateRightAscension(double) override { return false; }
    bool SetGuideRateDeclination(double) override { return false; }
    std::optional<double> GuideRateRightAscension() override { return std::nullopt; }
    std::optional<double> GuideRateDeclination() override { return std::nullopt; }
    std::optional<double> Declination() override { return std::nullopt; }

private:
    double Elapsed() const { return clock_.ElapsedMs() / 1000.0; }
    bool CanReport() { return IsConnected() && !pulseGuideOnly; }

    VirtualClock& clock_;
    Scheduler& scheduler_;
    ScopeGuideState guide_;
    double westX_ = 1, westY_ = 0, northX_ = 0, northY_ = 1;
    double scale_ = 1;
    bool moving_ = false;
    int moveDirection_ = 0;
    int movePulseCount_ = 0;
    mutable std::mt19937 noise_{12345};
};

}  // namespace corvale::test
