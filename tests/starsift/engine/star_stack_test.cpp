/*
 * Checks the frame stacker and the star metrics on synthetic images. The Ring fixture fills a ring
 * of integer gray slots, each with a uniform level and one star record, and marks them written.
 * StarStacker::Stack then averages the chosen slots into a float stack image, and the tests read
 * back its star record, peak and pixels. The stacker tests cover the accept-fraction cut, ties at
 * the cut, averaging of position, saturation and pixels, unwritten and starless slots, gamma flags
 * and drizzle. The metric tests render an exact Gaussian at the cut-out centre and compare
 * measured widths with 2.3548 sigma, the FWHM of a Gaussian.
 */
#include "starsift/engine/star_stack.h"

#include <gtest/gtest.h>

#include <cmath>

#include "starsift/engine/mode_flags.h"
#include "starsift/engine/star_metrics.h"

namespace starsift {
namespace {

// Each test builds a new fixture, so every slot starts unwritten because written is
// value-initialised to false.
class Ring : public ::testing::Test {
protected:
    void SetUp() override {
        for (CFrameImage& slot : ring) {
            // Allocate returns 0 on success. An ASSERT failure in SetUp stops the test before any
            // slot is used unallocated.
            ASSERT_EQ(slot.Allocate(kStackSide, kStackSide, PixelType::GrayInt, true), 0);
        }
        ASSERT_EQ(stack.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true), 0);
    }

    // A slot holding a uniform value with a star of the given flux at (x, y).
    void Fill(int i, float flux, float x, float y, int value) {
        CFrameImage& slot = ring[static_cast<size_t>(i)];
        std::fill(slot.Pixels<int32_t>(), slot.Pixels<int32_t>() + kStackPixels, value);
        slot.star.Set(x, y, flux);
        // A negative x marks a frame without a star, so such a slot is written but has found set
        // to false.
        slot.star.found = x >= 0.0f;
        written[static_cast<size_t>(i)] = true;
    }

    // The same ring, written flags and stack are passed on every call, so each run overwrites the
    // stack's pixels and star record.
    StackSummary Run(int n, float fraction, uint32_t flags = 0) {
        return stacker.Stack(ring, written, n, fraction, flags, stack);
    }

    std::array<CFrameImage, kMaxStackDepth> ring;
    std::array<bool, kMaxStackDepth> written{};
    CFrameImage stack;
    StarStacker stacker;
};

TEST_F(Ring, AcceptFractionSelectsTheBrightestFrames) {
    struct Case {
        float fraction;
        int accepted;
    };
    // 15 frames with fluxes 1 ... 15.
    const Case cases[] = {{0.75f, 11}, {1.0f, 15}, {0.0f, 1}, {1.5f, 15}, {-0.2f, 15}};
    // Every case refills all 15 slots with fluxes 1 to 15. The expected counts show how the cut
    // behaves: 0.75 × 15 = 11.25 keeps 11, a fraction of 0 still keeps the single brightest frame,
    // and fractions above 1 or below 0 keep every frame.
    for (const Case& c : cases) {
        for (int i = 0; i < 15; ++i) {
            Fill(i, static_cast<float>(i + 1), 10.0f, 10.0f, 1);
        }
        EXPECT_EQ(Run(15, c.fraction).accepted, c.accepted) << c.fraction;
    }
}

// Ten frames have flux 5 and five have flux 9. At 0.75 the cut falls on the 11th brightest frame,
// whose flux 5 is shared by all ten dimmer frames, so all 15 are accepted instead of 11.
TEST_F(Ring, TiesAtTheCutAreAllAccepted) {
    for (int i = 0; i < 15; ++i) {
        Fill(i, i < 10 ? 5.0f : 9.0f, 10.0f, 10.0f, 1);
    }
    EXPECT_EQ(Run(15, 0.75f).accepted, 15);
}

TEST_F(Ring, AveragePositionAndSaturationOfAcceptedFrames) {
    Fill(0, 10.0f, 100.0f, 50.0f, 10);
    Fill(1, 10.0f, 102.0f, 54.0f, 30);
    Fill(2, 1.0f, 300.0f, 300.0f, 250);  // rejected by the cut
    ring[1].star.saturated = true;
    // Half of 3 frames would keep 1, but frames 0 and 1 tie at flux 10, so both pass and only
    // frame 2 is left out.
    const StackSummary summary = Run(3, 0.5f);
    EXPECT_EQ(summary.accepted, 2);
    // Positions are plain means over the accepted frames: x = (100 + 102) / 2 = 101 and y = (50 +
    // 54) / 2 = 52.
    EXPECT_FLOAT_EQ(stack.star.x, 101.0f);
    EXPECT_FLOAT_EQ(stack.star.y, 52.0f);
    // Saturation in any one accepted frame marks the stack as saturated.
    EXPECT_TRUE(stack.star.saturated);
    // The pixel mean (10 + 30) / 2 = 20 shows that the rejected frame's level of 250 is not
    // averaged in.
    EXPECT_FLOAT_EQ(stack.Pixels<float>()[1234], 20.0f);
}

TEST_F(Ring, UnwrittenAndStarlessSlotsTakeNoPart) {
    Fill(0, 10.0f, 100.0f, 50.0f, 40);
    // Slots 1 ... 14 were never written: a fresh record must not count as a star at (0, 0).
    EXPECT_EQ(Run(15, 1.0f).accepted, 1);
    EXPECT_FLOAT_EQ(stack.star.x, 100.0f);

    // Slot 1 is now written but has no star. Stacking its level of 0 would halve the mean to 20,
    // so the expected 40 shows that it is skipped.
    Fill(1, 0.0f, -1.0f, -1.0f, 0);  // a frame without a star
    EXPECT_EQ(Run(15, 1.0f).accepted, 1);
    EXPECT_FLOAT_EQ(stack.Pixels<float>()[0], 40.0f);

    // When no frames are requested, nothing is accepted and the stack's star position becomes -1,
    // the same no-star marker that Fill uses.
    EXPECT_EQ(Run(0, 1.0f).accepted, 0);
    EXPECT_EQ(stack.star.x, -1.0f);
    EXPECT_EQ(stack.star.y, -1.0f);
}

// The gamma number sits from bit 4 of the flags, hence the shift by 4. A uniform level of 64 stays
// 64 with gamma 0, rises to 128 with gamma 1 and falls to 16 with gamma 2.
TEST_F(Ring, GammaMapsTheAverage) {
    for (const auto& [gamma, expected] :
         {std::pair{0, 64.0f}, std::pair{1, 128.0f}, std::pair{2, 16.0f}}) {
        Fill(0, 10.0f, 10.0f, 10.0f, 64);
        Run(1, 1.0f, static_cast<uint32_t>(gamma) << 4);
        EXPECT_FLOAT_EQ(stack.Pixels<float>()[500], expected) << gamma;
    }
    // A negative value maps to 0 under gamma 1.
    EXPECT_FLOAT_EQ(ApplyGamma(-1.0f, 1), 0.0f);
}

// Two frames with the same star position, at levels 12 and 20, give the same pixel with and
// without the Drizzle flag, and the stack peak is their mean, 16.
TEST_F(Ring, DrizzleMatchesPlainForCutOuts) {
    Fill(0, 10.0f, 10.0f, 10.0f, 12);
    Fill(1, 10.0f, 10.0f, 10.0f, 20);
    Run(2, 1.0f);
    const float plain = stack.Pixels<float>()[8000];
    Run(2, 1.0f, ModeFlags::Drizzle);
    EXPECT_FLOAT_EQ(stack.Pixels<float>()[8000], plain);
    EXPECT_FLOAT_EQ(stack.peak, 16.0f);
}

// A float stack with a Gaussian star of the given sigma (stack pixels) at the cut-out centre.
void RenderStack(CFrameImage& stack, double sigma, double peak, float background) {
    // Pixels are row-major floats. Row and column 79 are the cut-out centre, so r2 is the squared
    // distance from it and background plus peak is reached exactly there.
    float* pixels = stack.Pixels<float>();
    for (int row = 0; row < kStackSide; ++row) {
        for (int column = 0; column < kStackSide; ++column) {
            const double r2 = (row - 79.0) * (row - 79.0) + (column - 79.0) * (column - 79.0);
            pixels[row * kStackSide + column] =
                static_cast<float>(background + peak * std::exp(-r2 / (2 * sigma * sigma)));
        }
    }
}

// ProfileFwhm also stores its estimated background in background and fills profile. The same rings
// table and profile are reused across all calls.
TEST(StarMetrics, ProfileFwhmOfKnownStars) {
    CFrameImage stack;
    ASSERT_EQ(stack.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true), 0);
    const RadialRings rings;
    RadialProfile profile{};
    float background = 0.0f;

    for (const double sigma : {4.0, 7.5, 12.0}) {
        RenderStack(stack, sigma, 200.0, 20.0f);
        const float fwhm = ProfileFwhm(stack, rings, background, false, profile);
        // The FWHM of a Gaussian is 2.3548 sigma, for example 9.42 for sigma 4, and 6 percent is
        // allowed, about 0.57 in that case.
        EXPECT_NEAR(fwhm, 2.3548 * sigma, 0.06 * 2.3548 * sigma) << sigma;
        EXPECT_NEAR(background, 20.0f, 0.5f);
    }

    // A peak of 0 leaves a flat 30. With nothing above the background the width is reported as 0,
    // and an all-zero stack below gives 0 as well.
    RenderStack(stack, 0.0001, 0.0, 30.0f);  // uniform
    EXPECT_EQ(ProfileFwhm(stack, rings, background, false, profile), 0.0f);

    std::fill(stack.Pixels<float>(), stack.Pixels<float>() + kStackPixels, 0.0f);
    EXPECT_EQ(ProfileFwhm(stack, rings, background, false, profile), 0.0f);

    // Light rising towards the edge of the stack: the half level is never crossed inside.
    for (int i = 0; i < kStackPixels; ++i) {
        stack.Pixels<float>()[i] =
            static_cast<float>(std::hypot(i / kStackSide - 79.0, i % kStackSide - 79.0));
    }
    // Each pixel's value is its distance from the centre, so the profile only grows outward and
    // the result is kOverWideFwhm rather than 0.
    EXPECT_EQ(ProfileFwhm(stack, rings, background, false, profile), kOverWideFwhm);
}

TEST(StarMetrics, GammaTwoNarrowsTheProfile) {
    CFrameImage stack;
    ASSERT_EQ(stack.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true), 0);
    const RadialRings rings;
    RadialProfile profile{};
    float background = 0.0f;
    RenderStack(stack, 6.0, 200.0, 10.0f);
    const float linear = ProfileFwhm(stack, rings, background, false, profile);
    float* pixels = stack.Pixels<float>();
    for (int i = 0; i < kStackPixels; ++i) {
        pixels[i] = ApplyGamma(pixels[i], 2);
    }
    // The same star must measure narrower once every pixel has passed through gamma 2.
    EXPECT_LT(ProfileFwhm(stack, rings, background, false, profile), linear);
}

TEST(StarMetrics, StatsExtentAndGaussianWidth) {
    CFrameImage stack;
    ASSERT_EQ(stack.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true), 0);
    RenderStack(stack, 5.0, 200.0, 20.0f);
    stack.star.Set(100.0f, 50.0f, 1.0f);
    // StackStats fills bkgMean, peak and the star's value; the flux of 1 set above must be
    // replaced. The expected value works out as 2π × 25 × 200 × 0.04 = 2π × 200 ≈ 1257.
    StackStats(stack, 8);
    EXPECT_NEAR(stack.bkgMean, 20.0f, 0.01f);
    // The peak is background plus star peak, 20 + 200, at the centre pixel.
    EXPECT_FLOAT_EQ(stack.peak, 220.0f);
    // Flux 2 pi sigma^2 * peak over 25 stack pixels per camera pixel.
    EXPECT_NEAR(stack.star.value, 2 * M_PI * 25.0 * 200.0 * 0.04, 5.0);

    // Only bounds are checked: a sigma-5 star reaches further than 5 stack pixels and stays inside
    // 40.
    const int radius = ExtentRadius(stack, 2);
    EXPECT_GT(radius, 5);
    EXPECT_LT(radius, 40);
    // The Gaussian width within that radius must be near 2.3548 × 5 ≈ 11.77, within 0.5.
    const float gauss = GaussFwhm(stack, radius, 5);
    EXPECT_NEAR(gauss, 2.3548 * 5.0, 0.5);
    // Centred on the cut-out centre: the position is not moved.
    EXPECT_NEAR(stack.star.x, 100.0f, 1e-3);
    EXPECT_NEAR(stack.star.y, 50.0f, 1e-3);
}

TEST(StarMetrics, RingTableCoversTheInscribedDisc) {
    const RadialRings rings;
    EXPECT_EQ(rings.Count(0), 1);
    // Indices are row × kStackSide + column. The centre is in ring 0, its right neighbour at
    // distance 1 is in ring 1, and corner index 0 lies in no ring (-1), so the table covers only a
    // disc inside the square.
    EXPECT_EQ(rings.RingOf(79 * kStackSide + 79), 0);
    EXPECT_EQ(rings.RingOf(79 * kStackSide + 80), 1);
    EXPECT_EQ(rings.RingOf(0), -1);
    // Every ring index up to kRingCount - 1 must hold at least one pixel.
    for (int r = 0; r < kRingCount; ++r) {
        EXPECT_GT(rings.Count(r), 0) << r;
    }
}

}  // namespace
}  // namespace starsift
