// The session on the real ScopeMover and the simulated mount (sim://), with a camera that
// shows the star where the mount points.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/guiding_session.h"
#include "corvale/guiding/mover/mover_guide_mount.h"
#include "corvale/mount/driver_factory.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_scheduler.h"
#include "platform/working_directory.h"
#include "simulator/sim_mount.h"
#include "tests/corvale/guiding/setup_fixture.h"
#include "tests/corvale/guiding/stub_engine.h"

namespace corvale {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// The star on the image: the mount pointing East of the star shows it West of the centre.
class SimCamera final : public test::StubEngine {
public:
    SimCamera(const sim::SimMount& mount, const Clock& clock) : mount_(mount), clock_(clock) {}

    void SetSky(double westDeg, bool parity, double arcsecPerPixel) {
        const double n = parity ? westDeg - 90 : westDeg + 90;
        wx_ = std::cos(westDeg * kDegToRad);
        wy_ = std::sin(westDeg * kDegToRad);
        nx_ = std::cos(n * kDegToRad);
        ny_ = std::sin(n * kDegToRad);
        scale_ = arcsecPerPixel;
    }

    HRESULT GetStar(float* x, float* y, float* background, float* fwhm, float* intensity) override {
        const sim::SimPointing p = mount_.PointingAt(clock_.ProcessClockMs());
        const double e = p.raAxisOffsetArcsec * std::cos(p.decDeg * kDegToRad) / scale_;
        const double n = p.decOffsetArcsec / scale_;
        std::normal_distribution<double> seeing(0.0, seeingPx);
        *x = static_cast<float>(320 + e * wx_ - n * nx_ + seeing(noise_));
        *y = static_cast<float>(240 + e * wy_ - n * ny_ + seeing(noise_));
        *background = 10;
        *fwhm = 2.5f;
        *intensity = 200;
        return starsift::S_OK;
    }
    HRESULT GetFrameCounter(int32_t* count) override {
        *count = static_cast<int32_t>(clock_.ProcessClockMs() / 100);
        return starsift::S_OK;
    }

    double seeingPx = 0.2;

private:
    const sim::SimMount& mount_;
    const Clock& clock_;
    double wx_ = 1, wy_ = 0, nx_ = 0, ny_ = 1, scale_ = 1;
    std::mt19937 noise_{99};
};

class SilentBroadcast final : public MountBroadcast {
public:
    void SendGuide(int, int, std::uint32_t, int) override { ++guides; }
    void SendMountName(std::string_view) override {}
    int guides = 0;
};

sim::SimMountOptions MountOptions() {
    sim::SimMountOptions o;
    o.decDeg = 30;
    o.reverseRa = true;
    o.periodicAmplitudeArcsec = 10;
    o.periodicPeriodSeconds = 480;
    o.driftRaArcsecPerMinute = 1;
    o.driftDecArcsecPerMinute = 0.5;
    return o;
}

class MoverIntegrationTest : public ::testing::Test {
protected:
    MoverIntegrationTest() {
        SetupData& s = model.Data();
        s.PixSize = 5;
        s.FNum = 10;
        s.Barlow = 1;
        s.CalFactor = 1;
        s.Aperture = 103.13240312f;  // 1"/px
        s.GuidePeriod = 1;
        s.RAAgg = 0.8f;
        s.DecAgg = 0.8f;
        model.AttachMount(&mover);
        EXPECT_TRUE(mover.ConnectFromSetup(s, "sim://", false));
        model.Calculate();
        camera.SetSky(50, true, 1.0);
        session.SetTickEnabled(true);
        session.ApplySetup();
    }

    // Arc-seconds on the sky that the mount points away from the target, East and North.
    std::pair<double, double> Offset() const {
        const sim::SimPointing p = simMount.Pointing();
        return {p.raAxisOffsetArcsec * std::cos(p.decDeg * kDegToRad), p.decOffsetArcsec};
    }

    VirtualClock clock{VirtualClock::Start{5'000'000, 0, 0}};
    VirtualScheduler scheduler{clock};
    DebugLog debugLog{"", clock};
    RecordingPrompt prompt;
    VirtualWorkingDirectory workingDirectory{"/"};
    SetupModel model{debugLog, prompt, workingDirectory, "/nonexistent-user-folder"};
    test::RecordingLog log;
    sim::SimMount simMount{clock, MountOptions()};
    SilentBroadcast broadcast;
    ScopeMover mover{ScopeMoverContext{
        clock, scheduler, prompt, log,
        MakeTelescopeDriverFactory(DriverBackends{
            &clock, &simMount, [this](std::uint32_t ms) { scheduler.Sleep(ms); }, {}, {}, 1}),
        nullptr, &broadcast}};
    MoverGuideMount mount{mover};
    SimCamera camera{simMount, clock};
    FixedEngineAccess engine{&camera};
    HeadlessProgressBox calibrationBox;
    HeadlessProgressBox centeringBox;
    GuidingSession session{SessionServices{engine, mount, model, scheduler, clock, prompt, log,
                                           calibrationBox, centeringBox}};
};

TEST_F(MoverIntegrationTest, CalibratesThenGuidesOutThePeriodicErrorAndDrift) {
    ASSERT_TRUE(mover.IsConnected());
    session.StartSessionTick();
    session.FullCalibrate();
    ASSERT_TRUE(scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 3'600'000));
    scheduler.RunPending();
    ASSERT_EQ(calibrationBox.LastResult(), kProgressDone) << log.lines.back();
    const SetupData& s = model.Data();
    EXPECT_LT(std::fabs(std::remainder(s.Rotation - 50.0, 360.0)), 2.0);
    EXPECT_TRUE(s.ViewParity);
    EXPECT_TRUE(s.EWReversed);
    EXPECT_TRUE(mover.EWReversed);
    EXPECT_FALSE(s.NSReversed);
    EXPECT_NEAR(s.CalFactor, 1.0, 0.05);
    EXPECT_GT(broadcast.guides, 0);  // the move pulses announced themselves

    session.GuideCommand();
    ASSERT_TRUE(session.State().Guiding);
    // Guiding holds the pointing where it started (calibration has moved it off the target).
    const auto [e0, n0] = Offset();
    double sumSq = 0;
    int n = 0;
    for (int i = 0; i < 1200; ++i) {  // ten minutes
        scheduler.RunFor(500);
        const auto [e, north] = Offset();
        sumSq += (e - e0) * (e - e0) + (north - n0) * (north - n0);
        ++n;
    }
    const double guided = std::sqrt(sumSq / n);
    EXPECT_LT(guided, 1.0);
    // Unguided the error sweeps the 10" periodic amplitude and a drift of 1"/min.
    EXPECT_LT(guided * 5, 10.0 / std::sqrt(2.0));

    // The mover holds the law's bookkeeping, and a log row's reset reaches the law.
    EXPECT_EQ(mover.EWPulse, mount.GuideState().sums.EWPulse);
    EXPECT_NE(mover.EWPulse, 0);
    mover.EWPulse = 0;
    mover.NSPulse = 0;
    EXPECT_EQ(mount.GuideState().sums.EWPulse, 0);
    EXPECT_EQ(mount.GuideState().sums.NSPulse, 0);
}

TEST_F(MoverIntegrationTest, ReconcileTakesTheSideThatChanged) {
    ScopeGuideState& state = mount.GuideState();
    state.calibration.NSReversed = true;  // the calibration run found it
    mount.Reconcile();
    EXPECT_TRUE(mover.NSReversed);
    mover.MinMove = 55;  // Calculate applied a new setup
    EXPECT_EQ(mount.GuideState().correction.MinMove, 55.0f);
    mover.SetGuidePosition(111, 222);  // a setup load
    EXPECT_EQ(mount.GuideState().calibration.GuideTargetX, 111.0f);
    mount.GuideState().sums.ETot = 0;  // guiding starts
    mover.ETot = 4;                    // while a pulse request books into the mover
    EXPECT_EQ(mount.GuideState().sums.ETot, 4.0);
}

}  // namespace
}  // namespace corvale
