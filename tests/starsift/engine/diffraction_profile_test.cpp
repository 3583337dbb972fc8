#include "starsift/engine/diffraction_profile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace starsift {
namespace {

TEST(DiffractionProfile, CentreIs255AndFirstDarkRingWhereExpected) {
    // f/10, 5.6 um pixels, 0.59 um: first zero at 1.22 * 0.59 * 10 / 5.6 = 1.285 pixels,
    // about entry 6.4 at five entries per pixel (a small obstruction moves it slightly).
    const DiffractionProfile profile = ComputeDiffractionProfile(10.0f, 0.0f, 5.6f, 0.59f);
    EXPECT_FLOAT_EQ(profile[0], 255.0f);
    EXPECT_LT(profile[6], 5.0f);
    EXPECT_GT(profile[3], 50.0f);
    for (const float value : profile) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 255.0f);
    }
    // Degenerate optics give a finite profile.
    const DiffractionProfile zero = ComputeDiffractionProfile(0.0f, 0.0f, 0.0f, 0.0f);
    for (const float value : zero) {
        EXPECT_TRUE(std::isfinite(value));
    }
}

}  // namespace
}  // namespace starsift
