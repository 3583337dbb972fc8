// The search for the brightest star inside a region of a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "corvale/guider/star_search.h"

namespace corvale::test {
namespace {

// A noisy sky with Gaussian stars and, when asked, the overlays a filter may draw.
class Frame {
public:
    // Every pixel gets Gaussian noise with mean 20 and spread 2 from a fixed seed, so each run
    // sees the same sky.
    Frame(int width, int height, std::uint32_t seed = 3) : width_(width), height_(height) {
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(20.0, 2.0);
        pixels_.resize(static_cast<std::size_t>(width) * height);
        values_.resize(pixels_.size());
        for (double& value : values_) {
            value = noise(random);
        }
    }
    // Adds a Gaussian profile of the given peak over the whole frame, so overlapping stars add up.
    // The centre may be fractional to test sub-pixel accuracy, and the call returns the frame so
    // calls can be chained.
    Frame& Star(double cx, double cy, double peak, double sigma = 1.5) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                values_[Index(x, y)] += peak * std::exp(-r2 / (2 * sigma * sigma));
            }
        }
        return *this;
    }
    // Sets one pixel to full brightness with no spread, a bright spot the search must not take for
    // a star.
    Frame& HotPixel(int x, int y) {
        values_[Index(x, y)] = 255;
        return *this;
    }
    // A three-pixel wide bright line across the frame, as a crosshair's arm.
    Frame& Line(int row) {
        // row must be at least 1 and at most height - 2, because Index does no bounds checking.
        for (int y = row - 1; y <= row + 1; ++y) {
            for (int x = 0; x < width_; ++x) {
                values_[Index(x, y)] = 128;
            }
        }
        return *this;
    }
    // Rounds and clamps the double values to 0..255 into the byte buffer. The returned view points
    // into pixels_, so it holds only while the Frame lives, and a later View call rewrites the
    // same buffer.
    GrayView View() {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            pixels_[i] = static_cast<std::uint8_t>(std::clamp(std::lround(values_[i]), 0L, 255L));
        }
        return GrayView{pixels_.data(), width_, height_};
    }

private:
    // Row-major index computed in size_t, so the product cannot overflow int on large frames.
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

    int width_;
    int height_;
    std::vector<double> values_;
    std::vector<std::uint8_t> pixels_;
};

// The region is clipped to the frame. A 500-wide region from (110, 80) still finds the faint star,
// while a region wholly outside the frame, or one of zero width, finds nothing.
TEST(StarSearch, FindsTheBrightestStarOfTheRegionOnly) {
    struct Case {
        const char* what;
        GuiderRect roi;
        bool found;
        double x;
        double y;
    };
    // A bright star at (40.3, 30.6) and a fainter one at (120.7, 90.2).
    const Case cases[] = {
        {"whole frame: the bright one", {0, 0, 160, 120}, true, 40.3, 30.6},
        {"region around the faint one", {100, 70, 40, 40}, true, 120.7, 90.2},
        {"region with neither", {70, 10, 30, 30}, false, 0, 0},
        {"region past the frame's edge, clipped", {110, 80, 500, 500}, true, 120.7, 90.2},
        {"region wholly outside the frame", {200, 200, 20, 20}, false, 0, 0},
        {"empty region", {30, 20, 0, 20}, false, 0, 0},
    };
    Frame frame(160, 120);
    // The faint star's peak of 60 still stands well above the noise of 20 ± 2. The bright one at
    // 150 wins only when both lie in the region.
    frame.Star(40.3, 30.6, 150).Star(120.7, 90.2, 60);
    const GrayView view = frame.View();
    for (const Case& c : cases) {
        const GuiderStar star = BrightestStarIn(view, c.roi);
        EXPECT_EQ(star.found, c.found) << c.what;
        // Positions are compared only when both sides agree that a star was found, so a wrong
        // found flag is reported once, by the check above.
        if (c.found && star.found) {
            EXPECT_NEAR(star.x, c.x, 0.3) << c.what;
            EXPECT_NEAR(star.y, c.y, 0.3) << c.what;
            EXPECT_GT(star.snr, 5) << c.what;
            EXPECT_GT(star.mass, 0) << c.what;
        }
    }
}

TEST(StarSearch, HotPixelsLinesAndNoiseAreNoStars) {
    Frame noise(160, 120);
    EXPECT_FALSE(BrightestStarIn(noise.View(), {0, 0, 160, 120}).found);

    Frame hot(160, 120);
    // Two single saturated pixels, with nothing else, must give no star.
    hot.HotPixel(50, 50).HotPixel(90, 20);
    EXPECT_FALSE(BrightestStarIn(hot.View(), {0, 0, 160, 120}).found);

    // The overlay is brighter than the star, yet the star is what is found.
    Frame lined(160, 120);
    // The three-row line at 128 and the hot pixel are both brighter than the star's peak of 70
    // over about 20, yet the star's centre must be the one returned.
    lined.Line(60).HotPixel(30, 30).Star(100.5, 25.5, 70);
    const GuiderStar star = BrightestStarIn(lined.View(), {0, 0, 160, 120});
    ASSERT_TRUE(star.found);
    EXPECT_NEAR(star.x, 100.5, 0.3);
    EXPECT_NEAR(star.y, 25.5, 0.3);

    // A value-initialised GrayView with a 10 by 10 region must give no star.
    EXPECT_FALSE(BrightestStarIn(GrayView{}, {0, 0, 10, 10}).found);
}

}  // namespace
}  // namespace corvale::test
