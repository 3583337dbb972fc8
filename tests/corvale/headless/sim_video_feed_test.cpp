#include "corvale/headless/sim_video_feed.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/virtual_clock.h"
#include "simulator/sim_camera.h"
#include "simulator/sim_mount.h"
#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale {
namespace {

class SimVideoFeedTest : public ::testing::Test {
protected:
    SimVideoFeedTest() { EXPECT_TRUE(mount_.SetConnected(true).Ok()); }

    static sim::SimMountOptions Mount() {
        sim::SimMountOptions o;
        o.decDeg = 0;
        return o;
    }

    static sim::SimCameraOptions Camera() {
        sim::SimCameraOptions o;
        o.width = 320;
        o.height = 240;
        o.arcsecPerPixel = 1;
        o.westAngleDeg = 0;
        o.seeingArcsec = 0;
        return o;
    }

    VirtualClock clock_{VirtualClock::Start{5000, test::kSimStartUnixMs, 0}};
    sim::SimMount mount_{clock_, Mount()};
    sim::SimCamera camera_{clock_, mount_, Camera()};
    SimVideoFeed feed_{clock_, camera_, ""};
};

// Frames stream while the event thread is busy: the next call analyses every frame that fell
// due, each with the star where the mount pointed at its own time.
TEST_F(SimVideoFeedTest, EveryCallFirstAnalysesTheFramesThatFellDue) {
    std::vector<sim::SimFrameTruth> seen;
    feed_.SetFrameObserver([&](const sim::SimFrameTruth& truth, const starsift::FrameMeasurement&) {
        seen.push_back(truth);
    });
    int32_t count = 0;
    ASSERT_EQ(feed_.GetFrameCounter(&count), starsift::S_OK);
    EXPECT_EQ(count, 1);  // the frame of time 0
    feed_.SetStacking(1, 1.0f, 20, 10);

    // A two-second West pulse, then nobody looks for three seconds.
    ASSERT_TRUE(mount_.PulseGuide(sim::kSimGuideWest, 2000).Ok());
    clock_.Advance(3000);
    float x = 0, y = 0, background = 0, fwhm = 0, intensity = 0;
    ASSERT_EQ(feed_.GetStar(&x, &y, &background, &fwhm, &intensity), starsift::S_OK);
    ASSERT_EQ(feed_.GetFrameCounter(&count), starsift::S_OK);
    EXPECT_EQ(count, 31);
    ASSERT_EQ(seen.size(), 31u);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].timeMs - seen[i - 1].timeMs, 100);
    }
    // The mount moved West 15" at 7.52"/s; with West along +x the star moved 15 px towards -x,
    // and the frame of 1.1 s saw it half way.
    EXPECT_NEAR(seen[11].star.x, 160 - 1.1 * 7.52, 0.01);
    EXPECT_NEAR(x, 160 - 15.04, 0.2);
    EXPECT_NEAR(y, 120, 0.2);
    EXPECT_EQ(feed_.FramesAnalysed(), 31);
    EXPECT_EQ(feed_.LastTruth().frameIndex, 30);
}

}  // namespace
}  // namespace corvale
