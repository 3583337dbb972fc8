/*
 * Runs full calibrations against a simulated sky through SessionFixture. Each test checks the
 * rotation, parity, rates and factor measured against the sky's settings. Other tests check the
 * progress shown, the stored state word, the notices sent out and the detection of reversed axes.
 * The rest check how a run ends on a lost or unmoving star, a zero RA rate, a cancel or a refusal.
 * Time passes only through the fixture's scheduler, so RunFor and RunUntil drive each step of a
 * run. RunPending then lets the work queued at the end finish before the state is checked.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "corvale/guiding/calibration_procedure.h"
#include "corvale/setup/calibration_state.h"
#include "tests/corvale/guiding/session_fixture.h"

namespace corvale {
namespace {

using test::SessionFixture;

// std::remainder with 360 gives a value in -180..180, so 359 and 1 differ by 2, not by 358.
double AngleDiffDeg(double a, double b) {
    return std::fabs(std::remainder(a - b, 360.0));
}

TEST(CalibrationDistancesTest, LegFollowsSpeedWithinTheFrame) {
    struct Case {
        double speed;
        double leg;
    };
    // 640 x 480: half 240, between 24 and 168 pixels, at most 20 s of motion.
    const Case cases[] = {{7.5, 150}, {0.75, 24}, {100, 168}, {0.0, 168}};
    for (const Case& k : cases) {
        const auto d = CalibrationProcedure::LegDistances(640, 480, k.speed);
        EXPECT_NEAR(d.legPx, k.leg, 1e-9) << k.speed;
        // The return tolerance is 60 whatever the speed.
        EXPECT_NEAR(d.returnTolerancePx, 60, 1e-9);
    }
}

class CalibrationRunTest : public SessionFixture {
protected:
    // Distance in pixels between the sky's star and the guide target.
    double TargetDistance() {
        const auto [x, y] = sky.StarPosition();
        return std::hypot(x - Guide().calibration.GuideTargetX,
                          y - Guide().calibration.GuideTargetY);
    }

    // The measured calibration against the sky's truth.
    void ExpectCalibration(double westDeg, bool parity) {
        // The angles are compared on the circle, so 359 and -1 both pass. The EW rate is expected
        // as 7.5 px/s scaled by the cosine of the declination, the NS rate as 7.5, and both must
        // be within 5%. WAngle is in radians.
        EXPECT_LT(AngleDiffDeg(Data().Rotation, westDeg), 2.0) << Data().Rotation;
        EXPECT_EQ(Data().ViewParity, parity);
        EXPECT_NEAR(Data().CalFactor, 1.0, 0.05);
        const Calibration& c = Guide().calibration;
        const double speed = 7.5 * std::cos(sky.declination * M_PI / 180);
        EXPECT_NEAR(c.EWRate, speed, 0.05 * speed);
        EXPECT_NEAR(c.NSRate, 7.5, 0.05 * 7.5);
        EXPECT_LT(AngleDiffDeg(c.WAngle * 180 / M_PI, westDeg), 2.0);
    }
};

TEST_F(CalibrationRunTest, RecoversRotationParityAndRates) {
    struct Case {
        double westDeg;
        bool parity;
        double declination;
    };
    // The cases cover both parities and angles near the wrap, 359 and 0.5. They also reach a
    // declination of 60, where the EW rate is halved.
    const Case cases[] = {{0, false, 0},   {37, false, 0},   {181, true, 0},
                          {359, true, 30}, {270, false, 60}, {0.5, true, 0}};
    for (const Case& k : cases) {
        sky.SetSky(k.westDeg, k.parity, 1.0);
        sky.declination = k.declination;
        // The offsets left by earlier runs are cleared, so each case starts with the star in the
        // same place.
        sky.pulsedEast = 0;
        sky.pulsedNorth = 0;
        ASSERT_TRUE(RunCalibration()) << k.westDeg;
        EXPECT_EQ(calibrationBox.LastResult(), kProgressDone) << k.westDeg;
        ExpectCalibration(k.westDeg, k.parity);
        EXPECT_FALSE(Data().EWReversed);
        EXPECT_FALSE(Data().NSReversed);
    }
}

TEST_F(CalibrationRunTest, CompletedRunShowsProgressStoresStateAndInformsEveryone) {
    session.Options().ReturnAfterCalibration = false;
    sky.SetSky(120, false, 1.0);
    sky.pierWest = true;
    // Logging and the session tick are started so the run writes its start and end lines and the
    // header comment checked below.
    session.SetLogging(true, clock.MillisecondCounter());
    session.StartSessionTick();
    ASSERT_TRUE(RunCalibration());
    EXPECT_EQ(calibrationBox.Title(), "Calibrating...");
    // The progress box moves through five stages, from 10 to 90.
    EXPECT_EQ(calibrationBox.ProgressHistory(), (std::vector<int>{10, 20, 50, 70, 90}));
    EXPECT_EQ(State().CalibMode, 0);
    EXPECT_TRUE(State().Calibrated);
    EXPECT_FALSE(State().CalibrationInProgress);
    EXPECT_TRUE(view.calibrated);
    EXPECT_TRUE(view.commandsEnabled);
    EXPECT_TRUE(model.Session().MountCalibrated);
    EXPECT_TRUE(model.Session().CalibrationRunCompleted);
    EXPECT_TRUE(model.Session().WestPierSide);
    const int word = Data().CalibrationState;
    // The word records the West pier side, a completed run and a calibrated state. The rotation at
    // calibration time is stored beside it and used for later pier-side changes.
    EXPECT_EQ(word, kCalStateWestPierSide | kCalStateRunCompleted | kCalStateCalibrated);
    EXPECT_NEAR(Data().CalibrationStateRotation, Data().Rotation, 1e-6);
    ASSERT_FALSE(sky.axisAngles.empty());
    // The last axis angle passed to the sky is the new West angle.
    EXPECT_NEAR(sky.axisAngles.back().first, Guide().calibration.WAngle, 1e-6);
    ASSERT_EQ(telemetry.calInfos.size(), 1u);
    EXPECT_NEAR(telemetry.calInfos[0].WestX, Guide().calibration.WestX, 1e-6);
    EXPECT_EQ(telemetry.logTexts,
              (std::vector<std::string>{"# Calibration start\n", "# Calibration end\n"}));
    EXPECT_EQ(telemetry.headerComments, std::vector<std::string>{"Calibration while logging"});
    EXPECT_TRUE(log.Has("\n\nCALIBRATION COMPLETE\n\n"));
    // The step timer must be stopped once the run ends.
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCalibrationStep));
}

TEST_F(CalibrationRunTest, StatusFlagsCarry256OnlyDuringTheRun) {
    session.FullCalibrate();
    // Flag 256 is set as soon as FullCalibrate starts, and every report sent during the first 10 s
    // carries it. After the box closes and the pending work has run, the flag is clear.
    EXPECT_EQ(session.StatusFlags() & 256, 256);
    scheduler.RunFor(10'000);
    bool allFlagged = true;
    for (const auto& report : reporter.reports) {
        allFlagged = allFlagged && (report.statusFlags & 256) != 0;
    }
    EXPECT_TRUE(allFlagged);
    scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 3'600'000);
    scheduler.RunPending();
    EXPECT_EQ(session.StatusFlags() & 256, 0);
}

TEST_F(CalibrationRunTest, DetectsReversedAxesAndThenGuidesTheRightWay) {
    // All four combinations of reversed axes are tried, and each must be detected by the run.
    for (const bool ewReversed : {false, true}) {
        for (const bool nsReversed : {false, true}) {
            sky.SetSky(200, true, 1.0);
            sky.ewReversedMount = ewReversed;
            sky.nsReversedMount = nsReversed;
            ASSERT_TRUE(RunCalibration());
            EXPECT_EQ(Data().EWReversed, ewReversed);
            EXPECT_EQ(Data().NSReversed, nsReversed);
            ExpectCalibration(200, true);

            // A displaced star is brought back by guiding.
            session.GuideCommand();
            ASSERT_TRUE(State().Guiding);
            // The star is displaced 6 east and 6 south. Guiding brings it back within half a pixel
            // in 20 s only if the detected reversals are applied.
            sky.pulsedEast += 6;
            sky.pulsedNorth -= 6;
            scheduler.RunFor(20'000);
            EXPECT_LT(TargetDistance(), 0.5) << ewReversed << nsReversed;
            // The second GuideCommand stops guiding, since a calibration is refused while guiding.
            session.GuideCommand();
        }
    }
}

TEST_F(CalibrationRunTest, RightAscensionThroughZeroHoursIsNotTakenForReversal) {
    // The RA reading wraps through 0 h during the West leg and must count as a small move, not a
    // reversed one. From just below 24 h with a reversed mount, the wrap must still give a
    // reversed axis.
    sky.rightAscension = 0.0005;  // the West leg crosses 0 h
    ASSERT_TRUE(RunCalibration());
    EXPECT_FALSE(Data().EWReversed);
    ExpectCalibration(0, false);
    sky.rightAscension = 23.9995;  // and the other way with a reversed mount
    sky.ewReversedMount = true;
    ASSERT_TRUE(RunCalibration());
    EXPECT_TRUE(Data().EWReversed);
    ExpectCalibration(0, false);
}

TEST_F(CalibrationRunTest, PulseGuideOnlyMountKeepsTheReversalFlags) {
    // With a pulse-guide-only mount, the stored reversal flag is kept as it was set. The sky is
    // reversed to match, so the measured angle is still correct.
    sky.pulseGuideOnly = true;
    Data().EWReversed = true;
    Guide().calibration.EWReversed = true;
    sky.ewReversedMount = true;  // so the stored flag is right
    ASSERT_TRUE(RunCalibration());
    EXPECT_TRUE(Data().EWReversed);
    ExpectCalibration(0, false);
}

TEST_F(CalibrationRunTest, LostStarStopsTheRunAfterAFewSeconds) {
    const Calibration before = Guide().calibration;
    session.FullCalibrate();
    // The star disappears five seconds in, during the East leg. The run must end within seven
    // seconds and send no further pulses.
    scheduler.RunFor(5000);  // East leg under way
    sky.starVisible = false;
    const std::uint64_t lostAt = clock.ElapsedMs();
    scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 600'000);
    scheduler.RunPending();
    EXPECT_LT(clock.ElapsedMs() - lostAt, 7000u);
    EXPECT_NE(calibrationBox.LastResult(), kProgressDone);
    EXPECT_TRUE(Prompted("Calibration stopped: no guide star was found"));
    EXPECT_EQ(State().CalibMode, 0);
    EXPECT_FALSE(State().Calibrated);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCalibrationStep));
    const std::size_t pulses = sky.pulses.size();
    scheduler.RunFor(5000);
    EXPECT_EQ(sky.pulses.size(), pulses);  // the mount stopped
    // A single calibration notice is sent, and it carries the old WestX, so a failed run leaves
    // the previous calibration in place.
    ASSERT_EQ(telemetry.calInfos.size(), 1u);
    EXPECT_EQ(telemetry.calInfos[0].WestX, before.WestX);
}

TEST_F(CalibrationRunTest, StarThatDoesNotMoveStopsTheRunAfterTheLegLimit) {
    session.Options().ReturnAfterCalibration = false;
    // With a frozen star, the run ends when the leg time limit runs out, within 2 s of
    // kLegSeconds, and the mount stops.
    sky.starFrozen = true;
    session.FullCalibrate();
    scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 3'600'000);
    scheduler.RunPending();
    EXPECT_NEAR(clock.ElapsedMs() / 1000.0, CalibrationProcedure::kLegSeconds, 2.0);
    EXPECT_TRUE(Prompted("Calibration stopped: the star did not move far enough"));
    const std::size_t pulses = sky.pulses.size();
    scheduler.RunFor(5000);
    EXPECT_EQ(sky.pulses.size(), pulses);
}

TEST_F(CalibrationRunTest, ZeroRightAscensionRateNeverDividesByZero) {
    sky.raRate = 0;  // the mount does not move in RA; the setup still says 0.5
    // With a zero RA rate both in the sky and in the setup, the run stops, and the factor and EW
    // rate must stay finite numbers.
    Data().RARate = 0.0f;
    session.FullCalibrate();
    scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 3'600'000);
    scheduler.RunPending();
    EXPECT_TRUE(Prompted("Calibration stopped"));
    EXPECT_TRUE(std::isfinite(Data().CalFactor));
    EXPECT_TRUE(std::isfinite(Guide().calibration.EWRate));
}

TEST_F(CalibrationRunTest, CancelStopsTheMoveWithinOneStepAndKeepsTheOldCalibration) {
    session.Options().ReturnAfterCalibration = false;
    const float westX = Guide().calibration.WestX;
    session.FullCalibrate();
    scheduler.RunFor(3000);
    // Three seconds in, the run is in mode 2. The cancel must end it within 300 ms, leave no step
    // timer running and send no further pulses.
    ASSERT_EQ(State().CalibMode, 2);
    calibrationBox.Cancel();
    scheduler.RunFor(300);
    EXPECT_EQ(State().CalibMode, 0);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCalibrationStep));
    const std::size_t pulses = sky.pulses.size();
    scheduler.RunFor(3000);
    EXPECT_EQ(sky.pulses.size(), pulses);
    ASSERT_EQ(telemetry.calInfos.size(), 1u);
    // The notice carries the WestX saved before the run, so the old calibration is kept.
    EXPECT_EQ(telemetry.calInfos[0].WestX, westX);
    EXPECT_FALSE(State().CalibrationInProgress);
}

TEST_F(CalibrationRunTest, RefusesWhileGuidingOrWithoutConnection) {
    // GuideCommand toggles guiding: first on, so the calibration is refused, then off. The next
    // refusal is for the missing driver and names the chooser and the connection.
    session.GuideCommand();
    session.FullCalibrate();
    EXPECT_TRUE(Prompted("You must stop guiding in order to calibrate."));
    EXPECT_FALSE(calibrationBox.IsOpen());
    session.GuideCommand();
    sky.hasDriver = false;
    session.FullCalibrate();
    EXPECT_TRUE(Prompted("Please use the chooser"));
    EXPECT_TRUE(Prompted("You must have an ASCOM connection to the telescope"));
    EXPECT_FALSE(calibrationBox.IsOpen());
}

TEST_F(CalibrationRunTest, FarCalibrationFactorWarnsAndStays) {
    // The sky scale 1/1.6 matches a focal length 1.6 times the setup's, so the factor comes out
    // near 1.6. The factor is kept but a warning is shown.
    sky.SetSky(0, false, 1.0 / 1.6);  // the real focal length is 1.6 times the setup's
    ASSERT_TRUE(RunCalibration());
    EXPECT_NEAR(Data().CalFactor, 1.6, 0.08);
    EXPECT_TRUE(Prompted("The Calibration Factor is far from 1.0."));
}

TEST_F(CalibrationRunTest, AfterAMeridianFlipTheFlippedCalibrationGuides) {
    // With Rot180OnFlip, MeridFlip turns the rotation from 30 to 210, which matches the flipped
    // sky. Guiding must then bring back a star displaced 5 east.
    model.Session().Rot180OnFlip = true;
    sky.SetSky(30, false, 1.0);
    ASSERT_TRUE(RunCalibration());
    // The flip turns the field by 180 degrees; the mount now reports the West side.
    sky.SetSky(210, false, 1.0);
    sky.pierWest = true;
    session.MeridFlip();
    EXPECT_NEAR(Data().Rotation, 210, 2.0);
    session.GuideCommand();
    ASSERT_TRUE(State().Guiding);
    EXPECT_LT(AngleDiffDeg(Guide().calibration.WAngle * 180 / M_PI, 210), 2.0);
    sky.pulsedEast += 5;
    scheduler.RunFor(15'000);
    EXPECT_LT(TargetDistance(), 0.5);
}

}  // namespace
}  // namespace corvale
