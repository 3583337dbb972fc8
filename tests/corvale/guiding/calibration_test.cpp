/*
 * Checks how Calibration turns a loaded or measured sky orientation into West and North unit
 * vectors, pixel rates and an inverse matrix, and how it uses them. GuideError projects a star's
 * offset from the guide target onto those vectors in arc-seconds, and shift rates move that target
 * over time. CalibrateSimple derives the vectors and rates from one measured leg of star movement.
 * Most tests start from Rotated, which loads a fixed optical setup, so only the West angle and the
 * parity vary between cases.
 */
#include "corvale/guiding/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace corvale {
namespace {

constexpr double kPi = std::numbers::pi;

// The setup is 1000 mm focal length, 5 um pixels, guide rates of 0.5 sidereal on both axes and
// declination 0.
Calibration Rotated(double westDeg, bool parity) {
    Calibration c;
    c.CalibFromLoad(westDeg, 1000.0, parity, 5.0, 0.5, 0.5, 0.0, nullptr);
    return c;
}

TEST(CalibrationTest, ConstructionIsIdentityAtUnitScale) {
    Calibration c;
    EXPECT_EQ(c.FrameWidth, 640);
    EXPECT_EQ(c.CentreX, 320);
    EXPECT_EQ(c.CentreY, 240);
    EXPECT_FLOAT_EQ(c.InvA, 1.0f);
    EXPECT_FLOAT_EQ(c.InvB, 0.0f);
    EXPECT_FLOAT_EQ(c.InvC, 0.0f);
    EXPECT_FLOAT_EQ(c.InvD, 1.0f);
}

TEST(CalibrationTest, FrameSizeResetRestoresIdentityAndKeepsScaleAndRates) {
    Calibration c = Rotated(30, true);
    c.SetScale(2.0);
    const float ewRate = c.EWRate;
    // Odd sizes halve by integer division: 1281 gives a centre X of 640 and 961 a centre Y of 480.
    c.ResetForFrameSize(1281, 961, nullptr);
    EXPECT_EQ(c.CentreX, 640);
    EXPECT_EQ(c.CentreY, 480);
    EXPECT_FLOAT_EQ(c.WestX, 1.0f);
    EXPECT_FLOAT_EQ(c.NorthY, 1.0f);
    EXPECT_FLOAT_EQ(c.InvA, 1.0f);  // inverse for a scale of 1
    EXPECT_FLOAT_EQ(c.ArcsecPerPixel, 2.0f);
    EXPECT_FLOAT_EQ(c.EWRate, ewRate);
}

TEST(CalibrationTest, LoadedRotationAndParityGiveTheVectors) {
    struct Case {
        double rot;
        bool parity;
        double wx, wy, nx, ny;
    };
    // North lies at +90 degrees from West, or at -90 with parity. At 90 degrees West is +y and
    // North is -x, and 350 degrees is the same as -10, with North at 80.
    const Case cases[] = {
        {0, false, 1, 0, 0, 1},
        {0, true, 1, 0, 0, -1},
        {90, false, 0, 1, -1, 0},
        {350, false, std::cos(-10 * kPi / 180), std::sin(-10 * kPi / 180), std::cos(80 * kPi / 180),
         std::sin(80 * kPi / 180)},
    };
    for (const Case& k : cases) {
        const Calibration c = Rotated(k.rot, k.parity);
        EXPECT_NEAR(c.WestX, k.wx, 1e-6) << k.rot;
        EXPECT_NEAR(c.WestY, k.wy, 1e-6) << k.rot;
        EXPECT_NEAR(c.NorthX, k.nx, 1e-6) << k.rot;
        EXPECT_NEAR(c.NorthY, k.ny, 1e-6) << k.rot;
    }
}

TEST(CalibrationTest, RatesFollowFocalLengthPixelSizeAndDeclination) {
    Calibration c;
    // 1000 mm and 5 um give 1.031"/px; 15"/s x 0.5 over that is 7.27 px/s.
    c.CalibFromLoad(0, 1000, false, 5.0, 0.5, 0.5, 0.0, nullptr);
    // At 206.265 x 5 / 1000 = 1.0313"/px, the rate 15 x 0.5 = 7.5"/s becomes 7.5 / 1.0313 = 7.272
    // px/s.
    EXPECT_NEAR(c.EWRate, 7.2722, 1e-3);
    EXPECT_NEAR(c.NSRate, 7.2722, 1e-3);
    const float nsAtEquator = c.NSRate;
    // Cos 60 is 0.5, so declination 60 halves the East-West rate and leaves North-South alone.
    c.CalibFromLoad(0, 1000, false, 5.0, 0.5, 0.5, 60.0, nullptr);
    EXPECT_NEAR(c.EWRate, 7.2722 / 2, 1e-3);
    EXPECT_FLOAT_EQ(c.NSRate, nsAtEquator);
}

TEST(CalibrationTest, ZeroRatesAndPixelSizeGiveZeroSpeedsNotInfinities) {
    Calibration c;
    c.CalibFromLoad(0, 1000, false, 5.0, 0.5, 0.0, 0.0, nullptr);
    EXPECT_EQ(c.NSRate, 0.0f);
    // A zero pixel size must zero both rates rather than divide into infinity.
    c.CalibFromLoad(0, 1000, false, 0.0, 0.5, 0.5, 0.0, nullptr);
    EXPECT_EQ(c.EWRate, 0.0f);
    EXPECT_EQ(c.NSRate, 0.0f);
}

// Parallel West and North vectors have a zero determinant. The inverse must stay finite, and InvD
// is expected to come back as 1, as in the identity.
TEST(CalibrationTest, DegenerateVectorsKeepInverseFinite) {
    Calibration c;
    c.WestX = 1;
    c.WestY = 0;
    c.NorthX = 1;
    c.NorthY = 0;
    c.SetScale(0.0);  // no usable scale either
    c.InvertMatrix(nullptr);
    EXPECT_TRUE(std::isfinite(c.InvA));
    EXPECT_TRUE(std::isfinite(c.InvD));
    EXPECT_FLOAT_EQ(c.InvD, 1.0f);
}

TEST(CalibrationTest, GuideErrorProjectsOnVectorsAndScales) {
    Calibration c = Rotated(90, false);  // West +y, North -x
    c.GuideTargetX = 100;
    c.GuideTargetY = 100;
    // The offset is (-3, 4) px. On West (0, 1) that is 4 px and on North (-1, 0) it is 3 px; at
    // 2"/px this gives 8" and 6", with a total of 10".
    const GuideErrorArcsec e = c.GuideError(97, 104, 2.0, 0);
    EXPECT_NEAR(e.ew, 8.0, 1e-5);
    EXPECT_NEAR(e.ns, 6.0, 1e-5);
    EXPECT_NEAR(e.total, 10.0, 1e-5);
    // The scale passed to GuideError is expected to be kept in ArcsecPerPixel.
    EXPECT_FLOAT_EQ(c.ArcsecPerPixel, 2.0f);
}

TEST(CalibrationTest, LostStarGivesNoError) {
    Calibration c;
    c.GuideTargetX = 10;
    // A coordinate of -1 marks a lost star, and either one alone yields a zero error.
    EXPECT_EQ(c.GuideError(-1, 50, 1.0, 0).total, 0.0);
    EXPECT_EQ(c.GuideError(50, -1, 1.0, 0).total, 0.0);
}

// Rates are in arc-seconds per hour. 60 and 40 "/h over 1800 s give 30" and 20", which is 15 px
// and 10 px at 2"/px.
TEST(CalibrationTest, ShiftMovesErrorAndVirtualTargetAlike) {
    for (const double rot : {0.0, 37.0, 200.0}) {
        for (const bool parity : {false, true}) {
            Calibration c = Rotated(rot, parity);
            c.SetScale(2.0);
            c.GuideTargetX = 300;
            c.GuideTargetY = 200;
            const GuideErrorArcsec before = c.GuideError(305, 207, 2.0, 0);
            c.UpdateShiftRate(60.0, -40.0, 1000.0, nullptr);
            const double now = 1000.0 + 1800.0;  // half an hour later
            const GuideErrorArcsec after = c.GuideError(305, 207, 2.0, now);
            EXPECT_NEAR(after.ew, before.ew - 30.0, 1e-3);
            EXPECT_NEAR(after.ns, before.ns - 20.0, 1e-3);

            const PixelPoint v = c.VirtualTarget(now);
            EXPECT_NEAR(std::hypot(v.x - 300, v.y - 200), std::hypot(15.0, 10.0), 1e-3);
            // The error against the virtual target, without shift, is the same.
            Calibration plain = c;
            plain.ShiftOn = false;
            plain.GuideTargetX = static_cast<float>(v.x);
            plain.GuideTargetY = static_cast<float>(v.y);
            const GuideErrorArcsec virt = plain.GuideError(305, 207, 2.0, now);
            EXPECT_NEAR(virt.ew, after.ew, 1e-3) << rot << parity;
            EXPECT_NEAR(virt.ns, after.ns, 1e-3) << rot << parity;
        }
    }
}

TEST(CalibrationTest, NewShiftRatesKeepTheDisplacementSoFar) {
    Calibration c;
    c.SetScale(1.0);
    c.GuideTargetX = 100;
    c.GuideTargetY = 100;
    // Setting new rates at t = 10 s folds the 10 px covered so far into GuideTargetX and restarts
    // ShiftStart, so the shift stays on even with zero rates.
    c.UpdateShiftRate(3600.0, 0.0, 0.0, nullptr);  // 1" per second East
    c.UpdateShiftRate(0.0, 0.0, 10.0, nullptr);
    EXPECT_NEAR(c.GuideTargetX, 110.0, 1e-4);
    EXPECT_NEAR(c.VirtualTarget(100.0).x, 110.0, 1e-4);  // a zero rate keeps it still
    EXPECT_TRUE(c.ShiftOn);
    EXPECT_EQ(c.ShiftStart, 10.0);
}

// The star moves 100 px in 20 s, which gives an EWRate of 5 px/s. NSRate follows from the ratio of
// the two speeds passed in: 5 x 15 / 7.5 = 10.
TEST(CalibrationTest, EastLegSetsWestAndRatesNorthLegSetsParity) {
    for (const double angleDeg : {0.0, 45.0, 179.0, 181.0, 359.5}) {
        for (const bool flipped : {false, true}) {
            Calibration c;
            const double a = angleDeg * kPi / 180;
            const double wx = std::cos(a);
            const double wy = std::sin(a);
            // Guided East the star moves West by 100 px in 20 s.
            ASSERT_TRUE(c.CalibrateSimple(200, 200, LegDirection::kEast, 200 + 100 * wx,
                                          200 + 100 * wy, 20.0, 7.5, 15.0, 0, nullptr));
            EXPECT_NEAR(c.WestX, wx, 1e-5);
            EXPECT_NEAR(c.WestY, wy, 1e-5);
            EXPECT_NEAR(c.EWRate, 5.0, 1e-4);
            EXPECT_NEAR(c.NSRate, 10.0, 1e-4);
            // Guided North the star moves against North; North is +90 degrees unless flipped.
            const double nx = flipped ? wy : -wy;
            const double ny = flipped ? -wx : wx;
            ASSERT_TRUE(c.CalibrateSimple(0, 0, LegDirection::kNorth, -30 * nx, -30 * ny, 6.0, 7.5,
                                          15.0, 0, nullptr));
            EXPECT_NEAR(c.NorthX, nx, 1e-5);
            EXPECT_NEAR(c.NorthY, ny, 1e-5);
            EXPECT_NEAR(c.EWRate, 5.0, 1e-4);  // unchanged by the N/S leg
            EXPECT_NEAR(c.WAngle, std::atan2(wy, wx), 1e-5);
            EXPECT_NEAR(c.NAngle, std::atan2(ny, nx), 1e-5);
        }
    }
}

TEST(CalibrationTest, WestAndSouthLegsAreTheMirrorImages) {
    Calibration c;
    ASSERT_TRUE(c.CalibrateSimple(0, 0, LegDirection::kWest, -50, 0, 10, 7.5, 7.5, 0, nullptr));
    EXPECT_NEAR(c.WestX, 1.0, 1e-6);
    // Guided South, the star moves along North, so a move to -y sets North to (0, -1). This leg
    // succeeds here even with a zero duration.
    ASSERT_TRUE(c.CalibrateSimple(0, 0, LegDirection::kSouth, 0, -20, 0, 7.5, 7.5, 0, nullptr));
    EXPECT_NEAR(c.NorthY, -1.0, 1e-6);
}

// A leg with no movement, or an East leg with no time, returns false and leaves the vectors and
// rates unchanged.
TEST(CalibrationTest, LegWithoutMovementOrTimeChangesNothing) {
    Calibration c = Rotated(30, false);
    const Calibration before = c;
    EXPECT_FALSE(c.CalibrateSimple(5, 5, LegDirection::kEast, 5, 5, 10, 7.5, 7.5, 0, nullptr));
    EXPECT_FALSE(c.CalibrateSimple(5, 5, LegDirection::kEast, 50, 5, 0, 7.5, 7.5, 0, nullptr));
    EXPECT_FALSE(c.CalibrateSimple(5, 5, LegDirection::kNorth, 5, 5, 0, 7.5, 7.5, 0, nullptr));
    EXPECT_EQ(c.WestX, before.WestX);
    EXPECT_EQ(c.NorthY, before.NorthY);
    EXPECT_EQ(c.EWRate, before.EWRate);
}

TEST(CalibrationTest, ZeroEastWestSpeedLeavesNorthSouthRate) {
    Calibration c;
    c.NSRate = 4;
    // With a zero East-West speed no NSRate can be derived, so the preset 4 stays. EWRate is still
    // 10 px / 2 s = 5.
    ASSERT_TRUE(c.CalibrateSimple(0, 0, LegDirection::kEast, 10, 0, 2, 0.0, 7.5, 90, nullptr));
    EXPECT_EQ(c.NSRate, 4.0f);
    EXPECT_NEAR(c.EWRate, 5.0, 1e-6);
}

}  // namespace
}  // namespace corvale
