/*
 * Checks the functions that move a calibration between the setup model and the Calibration used by
 * the guider. Calibrate stores a measured rotation, parity and factor in the setup, and
 * CalibFromSetup rebuilds the rates from it. SetForPierside and MeridFlip adjust the rotation and
 * reversals for the mount's pier side and a rotator. UsePrevCal restores a stored calibration and
 * rebuilds its state word. Each test starts from one fixed optical setup, with a scripted mount
 * and a recording log in place of the telescope and the log.
 */
#include "corvale/guiding/calibration_setup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "corvale/setup/calibration_state.h"
#include "tests/corvale/guiding/setup_fixture.h"

namespace corvale {
namespace {

using test::RecordingLog;
using test::ScriptedPosition;
using test::SetupHolder;

class CalibrationSetupTest : public ::testing::Test {
protected:
    // 100 mm at f/10 with no Barlow gives a 1000 mm focal length. Calculate is called once all
    // values are set.
    CalibrationSetupTest() {
        setup().Aperture = 100;
        setup().FNum = 10;
        setup().Barlow = 1;
        setup().CalFactor = 1;
        setup().PixSize = 5;
        setup().RARate = 0.5f;
        setup().DecRate = 0.5f;
        setup().Declination = 0;
        holder.model.Calculate();
    }
    SetupData& setup() { return holder.model.Data(); }
    SetupSessionValues& session() { return holder.model.Session(); }

    SetupHolder holder;
    Calibration calibration;
    ScriptedPosition mount;
    RecordingLog log;
};

TEST_F(CalibrationSetupTest, CalibrateStoresRotationParityAndFactor) {
    // Measured: 1000 mm instead of the nominal 1000 x 1.1.
    setup().CalFactor = 1.1f;
    // p is 1000 / (5 × 206.2648), about 0.970, the pixels per arcsecond of 1000 mm with 5 µm
    // pixels. The factor comes back 1.0 although it was set to 1.1, so the old factor plays no
    // part in the comparison.
    const double p = 1000.0 / (5.0 * 206.26480624709637);
    Calibrate(holder.model, calibration, p, 1.0, 30.0, 120.0, &log);
    EXPECT_FLOAT_EQ(setup().Rotation, 30.0f);
    EXPECT_FALSE(setup().ViewParity);
    EXPECT_NEAR(setup().CalFactor, 1.0, 1e-5);
    EXPECT_TRUE(session().MountCalibrated);
    EXPECT_TRUE(log.Has("Doing SetParity"));

    // North at 90° past West (120 against 30) gives normal parity, and 90° short of West (-60)
    // gives mirrored parity. The difference is wrapped first: 100 - (-170) = 270 acts as -90 and
    // is mirrored, while -100 - 170 = -270 acts as +90 and is normal.
    Calibrate(holder.model, calibration, p, 1.0, 30.0, -60.0, &log);  // North at West - 90
    EXPECT_TRUE(setup().ViewParity);
    Calibrate(holder.model, calibration, p, 1.0, -170.0, 100.0, &log);  // 100 is -260 + 360
    EXPECT_TRUE(setup().ViewParity);
    Calibrate(holder.model, calibration, p, 1.0, 170.0, -100.0, &log);  // -100 is 260
    EXPECT_FALSE(setup().ViewParity);
}

TEST_F(CalibrationSetupTest, CalibrateWithoutNorthSouthCheckOnlyResetsTheFactor) {
    setup().CalFactor = 1.3f;
    setup().Rotation = 77;
    // With a zero fourth argument, the rotation and the calibrated flag are left alone, and only
    // the factor goes back to 1.
    Calibrate(holder.model, calibration, 2.0, 0.0, 10.0, 100.0, &log);
    EXPECT_EQ(setup().CalFactor, 1.0f);
    EXPECT_EQ(setup().Rotation, 77.0f);
    EXPECT_FALSE(session().MountCalibrated);
}

TEST_F(CalibrationSetupTest, CalibrateRefusesAFactorThatIsNoPositiveNumber) {
    setup().CalFactor = 1.2f;
    // A p of zero, or a zero aperture that leaves no nominal focal length, keeps the old factor of
    // 1.2.
    Calibrate(holder.model, calibration, 0.0, 1.0, 10.0, 100.0, &log);
    EXPECT_EQ(setup().CalFactor, 1.2f);
    setup().Aperture = 0;
    Calibrate(holder.model, calibration, 1.0, 1.0, 10.0, 100.0, &log);
    EXPECT_EQ(setup().CalFactor, 1.2f);
}

TEST_F(CalibrationSetupTest, FactorOneReproducesTheMeasuredRate) {
    calibration.EWRate = 7.2722f;  // as measured at the equator
    const double erate = 0.5 * 15.0;
    // 7.2722 px/s divided by 0.5 × 15 arcsec/s gives p. With factor 1, CalibFromSetup must rebuild
    // the same EWRate from the setup alone.
    const double p = calibration.EWRate / erate;
    Calibrate(holder.model, calibration, p, 1.0, 0.0, 90.0, &log);
    EXPECT_NEAR(setup().CalFactor, 1.0, 1e-4);
    Calibration rebuilt;
    CalibFromSetup(holder.model, rebuilt, &log);
    EXPECT_NEAR(rebuilt.EWRate, 7.2722, 1e-3);
}

TEST_F(CalibrationSetupTest, PierSideFlipAppliesTheChosenInversions) {
    struct Case {
        bool rot180, nsFlip, ewFlip;
        bool pierWest;
        float rotation;
        bool ns, ew;
    };
    const Case cases[] = {
        {false, false, false, false, 100, true, false},  // same side as calibrated
        {true, true, true, false, 100, true, false},
        {true, false, false, true, 280, true, false},
        {false, true, false, true, 100, false, false},
        {true, true, true, true, 280, false, true},
    };
    for (const Case& k : cases) {
        // The calibration was made on the East side, with NS reversed and rotation 100. On the
        // same side nothing changes, whatever the options. On the West side, Rot180OnFlip adds 180
        // (giving 280), NSRevOnFlip toggles NS and EWRevOnFlip toggles EW.
        setup().CalibrationState = kCalStateNSReversed;  // calibrated on the East side
        setup().CalibrationStateRotation = 100;
        session().Rot180OnFlip = k.rot180;
        session().NSRevOnFlip = k.nsFlip;
        session().EWRevOnFlip = k.ewFlip;
        mount.pierWest = k.pierWest;
        SetForPierside(holder.model, calibration, mount, &log);
        EXPECT_FLOAT_EQ(setup().Rotation, k.rotation);
        EXPECT_EQ(setup().NSReversed, k.ns);
        EXPECT_EQ(setup().EWReversed, k.ew);
        EXPECT_EQ(calibration.NSReversed, k.ns);
        // WAngle follows the new rotation, converted to radians.
        EXPECT_NEAR(calibration.WAngle, k.rotation * M_PI / 180, 1e-5);
    }
}

TEST_F(CalibrationSetupTest, RotatorDifferenceIsAppliedAndWrapped) {
    struct Case {
        float calRotation, calRotator, rotator;
        bool reverse;
        float expected;
    };
    // The rotation moves by the rotator's change since calibration, negated when ReverseRotator is
    // set, and wrapped to 0..360. So 350 + 20 gives 10, 10 - 20 gives 350, and 10 + (20 - 40) also
    // gives 350.
    const Case cases[] = {
        {350, 0, 20, false, 10},
        {350, 0, 4, false, 350},  // within 5 degrees: no change
        {10, 0, 20, true, 350},
        {10, 40, 20, false, 350},
    };
    for (const Case& k : cases) {
        setup().CalibrationState = 0;
        setup().CalibrationStateRotation = k.calRotation;
        setup().CalibrationStateRotatorAngle = k.calRotator;
        setup().RotatorAngle = k.rotator;
        setup().ReverseRotator = k.reverse;
        SetForPierside(holder.model, calibration, mount, &log);
        EXPECT_FLOAT_EQ(setup().Rotation, k.expected) << k.calRotation << " " << k.rotator;
    }
}

TEST_F(CalibrationSetupTest, PierSideFallsBackToTheSetupAndDeclinationComesFromTheMount) {
    setup().CalibrationState = kCalStateWestPierSide;
    setup().CalibrationStateRotation = 0;
    session().Rot180OnFlip = true;
    // The mount cannot report, so the pier side comes from the session's WestPierSide. That
    // matches the calibrated West side, so there is no 180 turn.
    mount.canReport = false;
    session().WestPierSide = true;
    setup().Declination = 60;
    SetForPierside(holder.model, calibration, mount, &log);
    EXPECT_FLOAT_EQ(setup().Rotation, 0.0f);
    EXPECT_TRUE(log.Has("Pierside West"));
    const float ewAt60 = calibration.EWRate;
    mount.canReport = true;
    mount.pierWest = true;
    mount.dec = 0;
    // Once the mount reports, its declination of 0 replaces the setup's 60. The EW rate doubles,
    // since cos 60 is one half.
    SetForPierside(holder.model, calibration, mount, &log);
    EXPECT_EQ(setup().Declination, 0.0f);
    EXPECT_NEAR(calibration.EWRate, 2 * ewAt60, 1e-4);
}

TEST_F(CalibrationSetupTest, MeridFlipTurnsTheFieldWhenAskedTo) {
    setup().CalibrationState = 0;
    setup().CalibrationStateRotation = 30;
    session().Rot180OnFlip = true;
    mount.canReport = false;
    // Without a mount report, MeridFlip toggles the session's pier side and applies Rot180: 30
    // becomes 210 and WestX becomes cos 210. A second flip returns the rotation to 30.
    MeridFlip(holder.model, calibration, mount, &log);
    EXPECT_TRUE(session().WestPierSide);
    EXPECT_FLOAT_EQ(setup().Rotation, 210.0f);
    EXPECT_NEAR(calibration.WestX, std::cos(210 * M_PI / 180), 1e-5);
    MeridFlip(holder.model, calibration, mount, &log);
    EXPECT_FLOAT_EQ(setup().Rotation, 30.0f);
}

TEST_F(CalibrationSetupTest, UsePrevCalRestoresAndRebuildsTheStateWord) {
    setup().Rotation = 45;
    setup().ViewParity = true;
    setup().CalibrationState = kCalStateEWReversed | kCalStateRot180OnFlip;
    session().CalibrationRunCompleted = false;
    // With false as the third argument, the stored flags are kept and Calibrated is added. With
    // parity set, NAngle ends up as the negative of WAngle.
    UsePrevCal(holder.model, calibration, false, &log);
    EXPECT_NEAR(calibration.WAngle, 45 * M_PI / 180, 1e-5);
    EXPECT_NEAR(calibration.NAngle, -45 * M_PI / 180, 1e-5);
    EXPECT_EQ(setup().CalibrationState,
              kCalStateEWReversed | kCalStateRot180OnFlip | kCalStateCalibrated);

    session().CalibrationRunCompleted = true;
    session().WestPierSide = true;
    setup().NSReversed = true;
    // With true, the word is rebuilt from the current session and setup, so the earlier EWReversed
    // and Rot180OnFlip bits drop out. RunInProgress is added, and the rotation is saved as the
    // calibration-time rotation.
    UsePrevCal(holder.model, calibration, true, &log);
    EXPECT_EQ(setup().CalibrationStateRotation, 45.0f);
    EXPECT_EQ(setup().CalibrationState, kCalStateWestPierSide | kCalStateNSReversed |
                                            kCalStateRunCompleted | kCalStateCalibrated |
                                            kCalStateRunInProgress);
}

}  // namespace
}  // namespace corvale
