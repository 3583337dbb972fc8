#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "corvale/guiding/frame_star_history.h"
#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale {
namespace {

class FrameStarFeedTest : public test::SimulatedFixture {};

// Every analysed frame leaves one sample with that frame's own star: it follows the seeing the
// simulator drew for the frame, while the stack the session reads averages it away.
TEST_F(FrameStarFeedTest, ASimulatedSessionRecordsEveryFrameWithItsOwnPosition) {
    SimulatedSessionConfig config = test::QuickConfig();
    config.camera.seeingArcsec = 1.5;
    config.camera.arcsecPerPixel = 0.55;
    const double seeingPx = config.camera.seeingArcsec / config.camera.arcsecPerPixel;
    auto session = Make(config);
    ASSERT_TRUE(session);
    const FrameStarHistory& history = session->Live().FrameStars();

    std::vector<sim::SimFrameTruth> truths;
    session->Feed().SetFrameObserver(
        [&](const sim::SimFrameTruth& truth, const starsift::FrameMeasurement&) {
            truths.push_back(truth);
        });
    const std::int64_t before = history.ReadSince(0, nullptr);
    session->Run(60);
    std::vector<FrameStar> stars;
    const std::int64_t newest = history.ReadSince(before, &stars);

    ASSERT_EQ(stars.size(), truths.size());
    ASSERT_GE(stars.size(), 290u);  // 5 frames per second
    EXPECT_EQ(newest, stars.back().frame);
    double sumSquares = 0;
    double worst = 0;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const FrameStar& star = stars[i];
        const sim::SimFrameTruth& truth = truths[i];
        ASSERT_TRUE(star.found) << "frame " << star.frame;
        if (i > 0) {
            ASSERT_EQ(star.frame, stars[i - 1].frame + 1);
        }
        EXPECT_DOUBLE_EQ(star.time, static_cast<double>(truth.timeMs) / 1000.0);
        EXPECT_GT(star.flux, 0);
        worst = std::max(worst, std::hypot(star.x - truth.seen.x, star.y - truth.seen.y));
        sumSquares += std::pow(star.x - truth.star.x, 2) + std::pow(star.y - truth.star.y, 2);
    }
    // Where this frame shows the star, to the centroid's noise.
    EXPECT_LT(worst, 0.5);
    // The scatter is the seeing: its RMS per axis, within five standard errors of an RMS over
    // 2 x 300 draws.
    const double rms = std::sqrt(sumSquares / (2.0 * static_cast<double>(stars.size())));
    EXPECT_NEAR(rms, seeingPx, 5.0 * seeingPx / std::sqrt(4.0 * static_cast<double>(stars.size())));

    // The stack the session reads is the mean of the newest frames' own positions (StackTime
    // of frames), far nearer the true star than one frame.
    const int depth = std::max(
        1, static_cast<int>(config.camera.framesPerSecond * session->Setup().Data().StackTime));
    ASSERT_GE(depth, 2);
    double meanX = 0, meanY = 0;
    for (int i = 1; i <= depth; ++i) {
        meanX += stars[stars.size() - static_cast<std::size_t>(i)].x / depth;
        meanY += stars[stars.size() - static_cast<std::size_t>(i)].y / depth;
    }
    EngineLease engine(session->Engine());
    ASSERT_TRUE(engine);
    float x = 0, y = 0, background = 0, fwhm = 0, intensity = 0;
    ASSERT_EQ(engine->GetStar(&x, &y, &background, &fwhm, &intensity), starsift::S_OK);
    EXPECT_NEAR(x, meanX, 0.05);
    EXPECT_NEAR(y, meanY, 0.05);
    EXPECT_GT(std::hypot(stars.back().x - x, stars.back().y - y), 0.05);
}

}  // namespace
}  // namespace corvale
