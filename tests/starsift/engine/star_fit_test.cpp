/*
 * Tests the Fit stacking choice, from its bit encoding through whole-pipeline accuracy against the
 * Cramér–Rao bound. They also cover the fallbacks to the centroid when the model cannot hold, and
 * the matched box search that finds faint wide stars. Pipeline tests run a 96 by 96 EngineFixture
 * set up by Configure with a one-frame stack, so each measurement reflects exactly one rendered
 * frame. Direct tests call FitGaussianStar on a CFrameImage whose background statistics are set by
 * hand. Random scenes use fixed seeds, so each run renders the same frames.
 */
#include "starsift/engine/star_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "starsift/engine/gaussian_star_frame.h"
#include "starsift/engine/matched_search.h"
#include "starsift/engine/mode_flags.h"
#include "test_frames.h"

namespace starsift {
namespace {

using testing::EngineFixture;

constexpr int kSide = 96;
// These are mode flags with only the stacking choice set to Fit.
const uint32_t kFitFlags = WithStackingChoice(0, kFitStackMode);

// Must be called before the first Feed. It sets a one-frame stack, a star threshold of 20 and the
// given flags.
void Configure(StarEngine& engine, uint32_t flags) {
    engine.parameters().nFrames = 1;
    engine.parameters().starThresh = 20;
    engine.parameters().modeFlags = flags;
}

// The two-bit stack field occupies bits 6 and 7, so 0xC0 reads as choice 3. Choosing Fit clears
// that field and sets FitPosition instead, keeping the other bits, as 0xC1 becomes 0x1 plus
// FitPosition.
TEST(StackingChoice, FitIsAFifthChoiceBesideTheStackModeField) {
    EXPECT_EQ(StackingChoiceOf(0), 0);
    EXPECT_EQ(StackingChoiceOf(0xC0), 3);
    EXPECT_EQ(WithStackingChoice(0xC1, kFitStackMode), 0x1u | ModeFlags::FitPosition);
    EXPECT_EQ(StackingChoiceOf(WithStackingChoice(0xC1, kFitStackMode)), kFitStackMode);
    // Leaving Fit clears its bit; the field keeps only its two bits.
    EXPECT_EQ(WithStackingChoice(ModeFlags::FitPosition | 0x1, 2), 0x81u);
    // An out-of-range choice of 7 ends up as 0xC0, the field's largest value.
    EXPECT_EQ(WithStackingChoice(0, 7), 0xC0u);
}

// Single-frame positions through the whole pipeline in Fit mode, against the Cramer-Rao
// bound of each star. 400 frames give the RMS to about 4 %, the bias to a fifth of the RMS
// over the square root of 400 (4 standard errors).
TEST(FitMode, SingleFramePositionsApproachTheCramerRaoBound) {
    struct Case {
        double sigma;
        double peak;
        double minFoundFraction;
    };
    const std::vector<Case> cases = {
        {0.8, 140, 1.0}, {1.3, 60, 1.0}, {1.3, 25, 0.95}, {2.5, 60, 1.0}, {3.0, 40, 1.0}};
    constexpr int kFrames = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE("sigma " + std::to_string(c.sigma) + " peak " + std::to_string(c.peak));
        EngineFixture fixture("fit-accuracy", kSide, kSide);
        Configure(fixture.engine(), kFitFlags);
        std::mt19937 random(2024);
        // Stars are placed between 36 and 60, so they stay at least 36 pixels from every edge of
        // the 96-pixel frame.
        std::uniform_real_distribution<double> position(36.0, 60.0);
        std::vector<uint8_t> frame(static_cast<size_t>(kSide) * kSide);
        int found = 0;
        int wild = 0;
        double sumX = 0.0;
        double sumY = 0.0;
        double sumSquares = 0.0;
        for (int i = 0; i < kFrames; ++i) {
            const GaussianStarScene scene{position(random), position(random), c.sigma, c.peak,
                                          20.0};
            RenderGaussianStar(scene, kSide, kSide, random, frame);
            ASSERT_EQ(fixture.Feed(frame), S_OK);
            const FrameMeasurement& m = fixture.engine().measurement();
            // Frames where no star is found are left out of the error sums and count only against
            // minFoundFraction.
            if (m.x < 0.0f) {
                continue;
            }
            const double ex = m.x - scene.x;
            const double ey = m.y - scene.y;
            ++found;
            // Any single-frame error of more than one pixel counts as wild, and the test allows
            // none.
            wild += std::hypot(ex, ey) > 1.0 ? 1 : 0;
            sumX += ex;
            sumY += ey;
            sumSquares += ex * ex + ey * ey;
        }
        ASSERT_GT(found, 0);
        const double bound =
            PositionCramerRaoBound(GaussianStarScene{0.0, 0.0, c.sigma, c.peak, 20.0});
        // sumSquares adds both axes, so dividing by 2 * found gives the per-axis RMS that the
        // bound is stated in.
        const double rms = std::sqrt(sumSquares / (2.0 * found));
        EXPECT_GE(found, c.minFoundFraction * kFrames);
        EXPECT_EQ(wild, 0);
        EXPECT_LT(rms, 1.25 * bound);
        // For example, an RMS of 0.2 over 400 found frames gives 0.005 + 4 * 0.2 / 20 = 0.045
        // pixel.
        const double biasLimit = 0.005 + 4.0 * rms / std::sqrt(found);
        EXPECT_LT(std::abs(sumX / found), biasLimit);
        EXPECT_LT(std::abs(sumY / found), biasLimit);
    }
}

// Frames the fit must not trust: the frame's position is then the centroid's, as in Centroid
// mode.
TEST(FitMode, FallsBackToTheCentroidWhereTheModelCannotHold) {
    // A saturated star and a star 2.4 pixels from the left edge must both be reported with their
    // fit outcome. Their positions must equal what a Centroid-mode engine finds for the same
    // frame.
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        FitOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"saturated star", testing::GaussianStarFrame(kSide, kSide, 48.3, 47.6, 1.5, 400.0, 20, 3),
         FitOutcome::Saturated},
        {"star at the frame edge",
         testing::GaussianStarFrame(kSide, kSide, 2.4, 50.2, 1.3, 120.0, 20, 3),
         FitOutcome::NearEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture centroid("fit-fallback-centroid", kSide, kSide);
        EngineFixture fit("fit-fallback-fit", kSide, kSide);
        Configure(centroid.engine(), 0);
        Configure(fit.engine(), kFitFlags);
        ASSERT_EQ(centroid.Feed(c.frame), S_OK);
        ASSERT_EQ(fit.Feed(c.frame), S_OK);
        EXPECT_EQ(fit.engine().lastFitOutcome(), c.outcome);
        const StarRecord& expected = centroid.engine().graySource().star;
        const StarRecord& got = fit.engine().graySource().star;
        EXPECT_TRUE(got.found);
        // Equality, rather than closeness, shows that the fit result was dropped and the centroid
        // kept.
        EXPECT_FLOAT_EQ(got.x, expected.x);
        EXPECT_FLOAT_EQ(got.y, expected.y);
        EXPECT_GE(fit.engine().measurement().x, 0.0f);
    }
}

// A hot pixel is no Gaussian star: the fit refuses it, and the box search, which clips single
// pixels, does not take it for a star at all.
TEST(FitMode, AHotPixelIsNeitherFittedNorFound) {
    // A peak of 0 renders noisy background only. One pixel at column 50, row 40 is then set to
    // 250.
    std::vector<uint8_t> frame = testing::GaussianStarFrame(kSide, kSide, 0, 0, 1.0, 0.0, 20, 3);
    frame[static_cast<size_t>(40 * kSide + 50)] = 250;
    CFrameImage gray;
    ASSERT_EQ(gray.Allocate(kSide, kSide, PixelType::GrayByte, true), 0);
    std::copy(frame.begin(), frame.end(), gray.data);
    // FitGaussianStar is called directly here, so the background mean and spread the fit relies on
    // are set by hand.
    gray.bkgMean = 20.0f;
    gray.bkgSd = 2.0f;
    EXPECT_NE(FitGaussianStar(gray, 50.0f, 40.0f, 1.3f).outcome, FitOutcome::Converged);

    EngineFixture fixture("fit-hot-pixel", kSide, kSide);
    Configure(fixture.engine(), kFitFlags);
    ASSERT_EQ(fixture.Feed(frame), S_OK);
    EXPECT_FALSE(fixture.engine().graySource().star.found);
    EXPECT_EQ(fixture.engine().measurement().x, -1.0f);
}

// Twenty noise-only frames must each publish -1, so the fit never turns noise into a position.
TEST(FitMode, FrameWithoutAStarPublishesNoPosition) {
    EngineFixture fixture("fit-empty", kSide, kSide);
    Configure(fixture.engine(), kFitFlags);
    std::mt19937 random(5);
    std::vector<uint8_t> frame(static_cast<size_t>(kSide) * kSide);
    for (int i = 0; i < 20; ++i) {
        RenderGaussianStar(GaussianStarScene{48.0, 48.0, 1.3, 0.0, 20.0}, kSide, kSide, random,
                           frame);
        ASSERT_EQ(fixture.Feed(frame), S_OK);
        EXPECT_EQ(fixture.engine().measurement().x, -1.0f) << "frame " << i;
    }
}

// The pixels are built from exact per-pixel shares of a 2 pi sigma squared peak star, rounded to
// bytes. The fit must then recover the position within 0.01 pixel and the width, flux and
// background of the scene. The fit starts from (20, 20) with sigma 1.5.
TEST(FitMode, FitRecoversWidthFluxAndBackgroundOfANoiselessStar) {
    CFrameImage gray;
    ASSERT_EQ(gray.Allocate(40, 40, PixelType::GrayByte, true), 0);
    std::mt19937 unused(1);
    GaussianStarScene scene{20.37, 19.81, 1.7, 150.0, 30.0};
    // Poisson draws of a huge mean are nearly exact; scale down to stay within a byte.
    std::vector<uint8_t> pixels(40 * 40);
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 40; ++c) {
            const double light = 2.0 * M_PI * scene.sigma * scene.sigma * scene.peak *
                                 PixelShareOf(c, scene.x, scene.sigma).share *
                                 PixelShareOf(r, scene.y, scene.sigma).share;
            pixels[static_cast<size_t>(r * 40 + c)] =
                static_cast<uint8_t>(std::lround(scene.background + light));
        }
    }
    std::copy(pixels.begin(), pixels.end(), gray.data);
    gray.bkgMean = 30.0f;
    gray.bkgSd = 1.0f;
    const StarFitResult fit = FitGaussianStar(gray, 20.0f, 20.0f, 1.5f);
    ASSERT_EQ(fit.outcome, FitOutcome::Converged);
    EXPECT_NEAR(fit.star.x, scene.x, 0.01);
    EXPECT_NEAR(fit.star.y, scene.y, 0.01);
    EXPECT_NEAR(fit.star.sigma, scene.sigma, 0.02);
    // The flux is 2 pi * 1.7 squared * 150, about 2723.8, with a 2 % tolerance.
    EXPECT_NEAR(fit.star.flux, 2.0 * M_PI * 1.7 * 1.7 * 150.0, 0.02 * 2723.0);
    EXPECT_NEAR(fit.star.background, 30.0, 0.3);
}

// Two adjacent bright pixels outscore a faint wide star pixel by pixel, not by summed light.
TEST(MatchedSearch, FindsTheFaintWideStarRatherThanAHotPair) {
    // A faint, wide star (peak 15, sigma 2) sits at (30.4, 60.7), and two adjacent pixels at
    // columns 70 and 71 of row 20 are set to 120.
    std::vector<uint8_t> frame =
        testing::GaussianStarFrame(kSide, kSide, 30.4, 60.7, 2.0, 15.0, 20, 4);
    frame[static_cast<size_t>(20 * kSide + 70)] = 120;
    frame[static_cast<size_t>(20 * kSide + 71)] = 120;
    // Both searches run from a lock at (48, 40) with radius 40. This circle holds both the pair,
    // about 29.7 pixels away, and the star, about 27.7 pixels away.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "lock search" : "free search");
        EngineFixture plain("matched-plain", kSide, kSide);
        EngineFixture fit("matched-fit", kSide, kSide);
        Configure(plain.engine(), locked ? ModeFlags::LockStar : 0u);
        Configure(fit.engine(), kFitFlags | (locked ? ModeFlags::LockStar : 0u));
        for (EngineFixture* f : {&plain, &fit}) {
            f->engine().parameters().lockX = 48;
            f->engine().parameters().lockY = 40;
            f->engine().parameters().lockRadius = 40;
            ASSERT_EQ(f->Feed(frame), S_OK);
        }
        // Without Fit, the search settles on the hot pair near x = 70.5.
        EXPECT_NEAR(plain.engine().graySource().star.x, 70.5, 1.0);
        EXPECT_NEAR(fit.engine().measurement().x, 30.4, 0.3);
        EXPECT_NEAR(fit.engine().measurement().y, 60.7, 0.3);
    }
}

// The box side is odd and grows with the width, from 3 for sigma 0.5 to 9 for sigma 3. A NaN width
// falls back to 5.
TEST(MatchedSearch, BoxSideFollowsTheStarWidth) {
    EXPECT_EQ(MatchedBoxSide(0.5f), 3);
    EXPECT_EQ(MatchedBoxSide(1.3f), 5);
    EXPECT_EQ(MatchedBoxSide(2.0f), 7);
    EXPECT_EQ(MatchedBoxSide(3.0f), 9);
    EXPECT_EQ(MatchedBoxSide(NAN), 5);
}

}  // namespace
}  // namespace starsift
