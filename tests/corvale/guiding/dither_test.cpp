/*
 * Checks dither drawing: NormalDeviates supplies seeded standard normal values, and DrawDither
 * places the dither target around a centre set by CentreOn, using a sigma and maximum radius from
 * ComputeDerivedValues. RestrictDitherToWest then projects the offset onto the calibration's West
 * vector. SnapToGuideMode rounds a coordinate according to a guide mode.
 */
#include "corvale/guiding/dither.h"

#include <gtest/gtest.h>

#include <cmath>

#include "corvale/guiding/guide_mode.h"
#include "corvale/setup/derived_values.h"
#include "corvale/setup/setup_data.h"

namespace corvale {
namespace {

TEST(DitherTest, NormalDeviatesHaveUnitSpread) {
    NormalDeviates deviates(42);
    double sum = 0;
    double sumSq = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double g = deviates.Next();
        sum += g;
        sumSq += g * g;
    }
    // Over 20000 draws with seed 42, the mean must be within 0.03 of 0 and the RMS within 0.03 of
    // 1.
    EXPECT_NEAR(sum / n, 0.0, 0.03);
    EXPECT_NEAR(std::sqrt(sumSq / n), 1.0, 0.03);
}

TEST(DitherTest, RadiusTooSmallForTheScaleIsRaisedAndDrawsStayWithinIt) {
    SetupData setup;
    setup.DitherRadius = 10;
    // 2"/px: 3.75 um x 206.265 / FL = 2 with FL = 386.75 mm.
    setup.PixSize = 3.75f;
    setup.FNum = 1;
    setup.Barlow = 1;
    setup.CalFactor = 1;
    setup.Aperture = 386.747f;
    const DerivedValues derived = ComputeDerivedValues(setup, 550);
    ASSERT_NEAR(derived.ArcSecPerPixel, 2.0, 1e-4);
    // A requested radius of 10 at 2"/px is expected to yield a sigma of 3 px and a maximum radius
    // of 6 px.
    EXPECT_FLOAT_EQ(derived.DitherSigma, 3.0f);
    EXPECT_FLOAT_EQ(derived.DitherMaxRadius, 6.0f);

    DitherState dither;
    dither.DitherSigma = derived.DitherSigma;
    dither.DitherMaxRadius = derived.DitherMaxRadius;
    dither.CentreOn(100, 200);
    NormalDeviates deviates(7);
    double sumSq = 0;
    double longest = 0;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        DrawDither(dither, deviates);
        const double r = std::hypot(dither.DitherTargetX - 100.0, dither.DitherTargetY - 200.0);
        longest = std::max(longest, r);
        sumSq += (dither.DitherTargetX - 100.0) * (dither.DitherTargetX - 100.0);
    }
    // No draw may exceed the 6 px limit, yet some must land beyond 5 px, so the cut is neither
    // missing nor too tight.
    EXPECT_LE(longest, 6.0 + 1e-4);
    EXPECT_GT(longest, 5.0);
    // Cut at two sigma, the spread per coordinate is a little below sigma.
    EXPECT_NEAR(std::sqrt(sumSq / n), 3.0 * 0.82, 0.15);
}

TEST(DitherTest, ZeroRadiusStaysOnTheCentre) {
    DitherState dither;
    dither.DitherMaxRadius = 0;
    dither.CentreOn(50, 60);
    NormalDeviates deviates(1);
    DrawDither(dither, deviates);
    EXPECT_EQ(dither.DitherTargetX, 50.0f);
    EXPECT_EQ(dither.DitherTargetY, 60.0f);
}

TEST(DitherTest, RightAscensionOnlyKeepsTheWestComponent) {
    Calibration c;  // West = +x
    DitherState dither;
    dither.CentreOn(100, 200);
    NormalDeviates deviates(3);
    for (int i = 0; i < 50; ++i) {
        DrawDither(dither, deviates);
        // With West along +x, the restricted target keeps the centre's Y.
        RestrictDitherToWest(dither, c);
        EXPECT_EQ(dither.DitherTargetY, 200.0f);
    }
    c.CalibFromLoad(45, 1000, false, 5, 0.5, 0.5, 0, nullptr);
    DrawDither(dither, deviates);
    RestrictDitherToWest(dither, c);
    // At 45 degrees, West is the diagonal, so the X and Y offsets are equal.
    EXPECT_NEAR(dither.DitherTargetX - 100.0, dither.DitherTargetY - 200.0, 1e-4);
}

TEST(DitherTest, GuideModesSnapToThePixelGrid) {
    // Mode 1 gives 12.5, mode 2 gives 12 rather than 13, and mode 3 leaves 12.7 unchanged.
    EXPECT_EQ(SnapToGuideMode(1, 12.7), 12.5);
    EXPECT_EQ(SnapToGuideMode(2, 12.7), 12.0);
    EXPECT_EQ(SnapToGuideMode(3, 12.7), 12.7);
}

}  // namespace
}  // namespace corvale
