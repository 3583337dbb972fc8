/*
 * Drives GuidingSession through the fixture's fake sky by advancing the virtual scheduler and
 * reading what the recording view, telemetry, reporter, log and prompt captured. Tick tests cover
 * frame rate, readouts, drift and status output. Guiding tests cover how the target is chosen, the
 * error statistics, the closed loop and the periodic pulses. Command tests cover centering, lock,
 * guide fields, guide mode, close and quick calibration. The expected numbers follow from the
 * fixture's 1"/px scale, its 640 x 480 frame and a tick every 500 ms.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/corvale/guiding/session_fixture.h"

namespace corvale {
namespace {

using test::SessionFixture;

using SessionTickTest = SessionFixture;

// The rate comes from the difference of two frame counts 1.5 s apart. With framesPerSecond set to
// zero the count stops changing, so no further rate is shown.
TEST_F(SessionTickTest, FrameRateWaitsForASecondMeasurementAndSetsTheStack) {
    session.StartSessionTick();
    scheduler.RunFor(1600);  // first measurement at 1.5 s: no previous count
    EXPECT_TRUE(view.frameRates.empty());
    EXPECT_EQ(State().LastFrameCount, 15);
    scheduler.RunFor(1500);  // second at 3.0 s: 15 frames in 1.5 s
    ASSERT_EQ(view.frameRates.size(), 1u);
    EXPECT_NEAR(view.frameRates[0], 10.0, 1e-9);
    ASSERT_FALSE(sky.stackLengths.empty());
    EXPECT_EQ(sky.stackLengths.back(), 5);  // 10 fps x 0.5 s

    sky.framesPerSecond = 0;  // the counter stops: no new rate
    const std::size_t rates = view.frameRates.size();
    scheduler.RunFor(5000);
    EXPECT_EQ(view.frameRates.size(), rates);
}

// While the tick is disabled or there is no engine, the view and telemetry stay empty. Once both
// are back, a single 500 ms step gives exactly one readout, and the tick is idle again between
// runs.
TEST_F(SessionTickTest, NothingRunsWhileTheTickIsDisabledOrWithoutEngine) {
    session.StartSessionTick();
    session.SetTickEnabled(false);
    scheduler.RunFor(2000);
    EXPECT_TRUE(view.ticks.empty());
    EXPECT_TRUE(session.TickIdle());
    session.SetTickEnabled(true);
    engine.Set(nullptr);
    scheduler.RunFor(2000);
    EXPECT_TRUE(view.ticks.empty());
    EXPECT_TRUE(telemetry.statuses.empty());
    engine.Set(&sky);
    scheduler.RunFor(500);
    EXPECT_EQ(view.ticks.size(), 1u);
    EXPECT_TRUE(session.TickIdle());
}

// With the star at (60, 45) the shown y is 479 - 45 = 434 and positionX is 60 over the 640-pixel
// width. Jitter is the distance from the (50, 50) anchor: 10 and 5. Intensity is scaled by 1/32,
// and the north position is 45 - 240 = -195.
TEST_F(SessionTickTest, ReadoutShowsStarPositionsWidthsAndJitter) {
    sky.baseX = 60;
    sky.baseY = 45;
    session.StartSessionTick();
    scheduler.RunFor(500);
    ASSERT_EQ(view.ticks.size(), 1u);
    const TickReadout& r = view.ticks[0];
    EXPECT_NEAR(r.x, 60, 1e-6);
    EXPECT_NEAR(r.yShown, 479 - 45, 1e-6);
    EXPECT_NEAR(r.fwhm, 2.5, 1e-3);    // 1"/px
    EXPECT_NEAR(r.jitterX, 10, 1e-6);  // anchor 50, 50
    EXPECT_NEAR(r.jitterY, 5, 1e-6);
    EXPECT_NEAR(r.positionX, 60.0 / 640, 1e-9);
    EXPECT_NEAR(r.starIntensity, 200 * 0.03125, 1e-9);
    ASSERT_TRUE(r.positions.has_value());
    EXPECT_NEAR(r.positions->eastPos, -260, 1e-3);  // 260 px East of the centre at 1"/px
    EXPECT_NEAR(r.positions->northPos, -195, 1e-3);

    sky.baseX = 90;  // a jump of more than 20 px re-anchors
    scheduler.RunFor(500);
    EXPECT_EQ(view.ticks[1].jitterX, 0.0);
    EXPECT_EQ(State().JitterRefX, 90.0);
    // After the re-anchor, jitter is measured from 90, so 95 gives 5.
    sky.baseX = 95;
    scheduler.RunFor(500);
    EXPECT_NEAR(view.ticks[2].jitterX, 5, 1e-6);
}

// The star moves 0.1"/s East. After ResetDrift the ten ticks run from 30.5 s to 35.0 s, so their
// mean time is 32.75 s and EastRef is 3.275". The next tick, at 35.5 s, reads a delta of 3.55 -
// 3.275.
TEST_F(SessionTickTest, DriftWhileIdleFollowsTheStarAndResetDriftTakesTenTicks) {
    sky.trackingEast = [](double t) { return 0.1 * t; };  // 6" per minute
    session.StartSessionTick();
    scheduler.RunFor(30'000);
    const TickReadout& last = view.ticks.back();
    ASSERT_TRUE(last.drift.has_value());
    EXPECT_NEAR(last.drift->raDrift, 6.0, 0.01);
    EXPECT_NEAR(last.drift->decDrift, 0.0, 0.01);
    ASSERT_TRUE(last.drift->rate.has_value());
    EXPECT_NEAR(*last.drift->rate, 6.0, 0.01);
    EXPECT_NEAR(*last.drift->angleDeg, 0.0, 0.1);

    session.ResetDrift();
    scheduler.RunFor(5000);               // ten ticks
    const double expected = 0.1 * 32.75;  // mean of the ten positions
    EXPECT_NEAR(State().EastRef, expected, 0.01);
    EXPECT_EQ(State().Drift.X.Count(), 0);
    scheduler.RunFor(500);
    EXPECT_NEAR(view.ticks.back().positions->deltaEast, 0.1 * 35.5 - expected, 0.01);
}

// Four statuses in 2 s means one status per 500 ms tick. Rows start only after SetLogging: two in
// the next second, with logTime counted in seconds from the logging start, so the second row reads
// 1.0.
TEST_F(SessionTickTest, StatusGoesOutEveryTickAndRowsOnlyWhileLogging) {
    session.StartSessionTick();
    scheduler.RunFor(2000);
    EXPECT_EQ(telemetry.statuses.size(), 4u);
    EXPECT_EQ(telemetry.shared.size(), 4u);
    EXPECT_TRUE(telemetry.tickRows.empty());
    session.SetLogging(true, clock.MillisecondCounter());
    scheduler.RunFor(1000);
    ASSERT_EQ(telemetry.tickRows.size(), 2u);
    EXPECT_NEAR(telemetry.tickRows[1].logTime, 1.0, 1e-9);
    EXPECT_FALSE(telemetry.tickRows[1].guiding);
}

using GuidingTest = SessionFixture;

// The target snaps to the pixel index plus a half: 100.7 becomes 100.5 and 50.2 becomes 50.5. The
// engine gets the integer pixel (100, 50). The second command stops guiding and stops the mount's
// moves once.
TEST_F(GuidingTest, StartTakesTheSnappedStarAsTargetAndStopEndsTheGuideTimer) {
    sky.baseX = 100.7;
    sky.baseY = 50.2;
    session.GuideCommand();
    ASSERT_TRUE(State().Guiding);
    EXPECT_FLOAT_EQ(Guide().calibration.GuideTargetX, 100.5f);
    EXPECT_FLOAT_EQ(Guide().calibration.GuideTargetY, 50.5f);
    EXPECT_FLOAT_EQ(Guide().dither.DitherCentreX, 100.5f);
    ASSERT_FALSE(sky.guideTargets.empty());
    EXPECT_EQ(sky.guideTargets.back(), std::make_pair(100, 50));
    EXPECT_EQ(view.guideX, 100);
    EXPECT_EQ(view.guideY, 429);
    EXPECT_TRUE(scheduler.IsTimerRunning(TimerId::kGuideStep));
    EXPECT_TRUE(view.guiding);
    EXPECT_TRUE(log.Has("Exit ClickedGuide"));

    session.GuideCommand();
    EXPECT_FALSE(State().Guiding);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kGuideStep));
    EXPECT_EQ(sky.stopMoves, 1);
    EXPECT_TRUE(log.Has("End Guide"));
}

// In every mode the typed y is counted upward, so 300 becomes row 479 - 300 = 179 inside the
// session, with half a pixel added only in mode 1. The view shows the typed 300 again. A second
// typed target while guiding restarts guiding on the new target.
TEST_F(GuidingTest, TypedTargetShowsTheSameYAgain) {
    for (const int mode : {1, 2, 3}) {
        session.SetGuideMode(mode);
        session.GuideXYCommand(200, 300);
        ASSERT_TRUE(State().Guiding);
        EXPECT_FALSE(State().UseTypedTarget);
        EXPECT_EQ(view.guideX, 200) << mode;
        EXPECT_EQ(view.guideY, 300) << mode;
        EXPECT_NEAR(Guide().calibration.GuideTargetY, 179 + (mode == 1 ? 0.5 : 0.0), 1e-6);
        session.GuideXYCommand(210, 310);  // a typed target restarts rather than stops
        EXPECT_TRUE(State().Guiding);
        EXPECT_EQ(view.guideY, 310);
        session.StopGuiding();
    }
}

// Without a driver the session prompts and logs instead of guiding. With a driver but no visible
// star it refuses without starting the guide timer.
TEST_F(GuidingTest, NoConnectionOrNoStarRefusesToGuide) {
    sky.hasDriver = false;
    session.GuideCommand();
    EXPECT_FALSE(State().Guiding);
    EXPECT_TRUE(Prompted("Please use the chooser"));
    EXPECT_TRUE(log.Has("Port not ok so can't guide yet"));
    sky.hasDriver = true;
    sky.starVisible = false;
    session.GuideCommand();
    EXPECT_FALSE(State().Guiding);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kGuideStep));
    EXPECT_TRUE(Prompted("No guide star is found"));
}

// The star at 324.5 against the 320.5 target gives an EW error of 4, and the y offset gives -0.5.
// Because RMSD is always taken over 16 ticks, one error of 4 gives sqrt(16/16) = 1 for EW and
// sqrt(16.25/16) overall. While the star is lost, nothing is dispatched and the error reads 0.
TEST_F(GuidingTest, GuideErrorRmsdOverSixteenTicksAndLostStar) {
    session.StartSessionTick();
    session.GuideCommand();  // target at the star: (320.5, 240.5)
    sky.baseX = 324.5;       // the star now 4" West of the target
    scheduler.RunFor(500);
    const TickReadout& first = view.ticks.back();
    ASSERT_TRUE(first.guideError.has_value());
    EXPECT_NEAR(first.guideError->ew, 4, 1e-3);
    EXPECT_NEAR(first.guideError->ns, -0.5, 1e-3);
    EXPECT_NEAR(first.guideError->ewRmsd, 1, 1e-3);  // always over 16
    EXPECT_NEAR(first.guideError->rmsd, std::sqrt(16.25 / 16), 1e-3);

    sky.starVisible = false;
    const std::size_t before = sky.dispatched.size();
    scheduler.RunFor(3000);
    EXPECT_EQ(sky.dispatched.size(), before);  // a lost star sends nothing
    EXPECT_EQ(view.ticks.back().guideError->ew, 0.0);
}

// Parameters go out on the first guiding tick and then every eleventh, so twelve ticks give two
// sends. The counter is not reset by the stop, so the second run of twelve ticks adds only one,
// for three in all.
TEST_F(GuidingTest, GuideParmsOnFirstGuidingTickThenEveryEleventhAcrossRuns) {
    session.StartSessionTick();
    session.GuideCommand();
    scheduler.RunFor(500 * 12);
    ASSERT_EQ(telemetry.guideParms.size(), 2u);
    const std::size_t firstAt = telemetry.guideParms[0];
    EXPECT_EQ(telemetry.guideParms[1] - firstAt, 11u);
    session.GuideCommand();  // stop after 12 guiding ticks: the count sits at 10
    scheduler.RunFor(5000);
    session.GuideCommand();
    scheduler.RunFor(500 * 12);
    ASSERT_GE(telemetry.guideParms.size(), 3u);
    EXPECT_EQ(telemetry.guideParms.size(), 3u);
}

// Without guiding the star would follow a 10" sine with a 480 s period plus drifts of 0.02"/s and
// 0.01"/s; the 0.0001 t² term is (0.01 t)². Over 960 half-second steps, one whole period, the
// guided RMS must stay under 1" and under a fifth of the unguided RMS.
TEST_F(GuidingTest, ClosedLoopHoldsTheStarAgainstDriftAndPeriodicError) {
    CalibrateAs(0, false);
    sky.seeingSigmaPx = 0.3;
    sky.trackingEast = [](double t) { return 10.0 * std::sin(2 * M_PI * t / 480.0) + 0.02 * t; };
    sky.trackingNorth = [](double t) { return 0.01 * t; };
    session.StartSessionTick();
    session.GuideCommand();
    const double startEast = sky.TrueEast();
    const double startNorth = sky.TrueNorth();
    double sumSq = 0;
    double unguidedSq = 0;
    int n = 0;
    for (int i = 0; i < 960; ++i) {
        scheduler.RunFor(500);
        const double e = sky.TrueEast() - startEast;
        const double north = sky.TrueNorth() - startNorth;
        sumSq += e * e + north * north;
        const double t = clock.ElapsedMs() / 1000.0;
        const double free = 10.0 * std::sin(2 * M_PI * t / 480.0) + 0.02 * t;
        unguidedSq += free * free + 0.0001 * t * t;
        ++n;
    }
    const double guided = std::sqrt(sumSq / n);
    const double unguided = std::sqrt(unguidedSq / n);
    EXPECT_LT(guided, 1.0);
    EXPECT_LT(guided * 5, unguided);
}

// At the 1 s guide period, 3 s gives three guide steps and three rows, the first 1 s after logging
// starts.
TEST_F(GuidingTest, LoggingGuideStepsWriteRowsWithTheLogTime) {
    session.SetLogging(true, clock.MillisecondCounter());
    session.GuideCommand();
    scheduler.RunFor(3000);
    ASSERT_EQ(telemetry.stepRows.size(), 3u);
    EXPECT_NEAR(telemetry.stepRows[0].logTime, 1.0, 1e-9);
    EXPECT_TRUE(telemetry.stepRows[0].guiding);
}

// CalibrationState 128 + 64 = 192 comes back as each pulse's status flags, and with logging on the
// reference is the logging start counter. A 5 px move West draws a positive EW pulse.
TEST_F(GuidingTest, GuidePulsesCarryTheLogStartAndTheStateWord) {
    CalibrateAs(0, false);
    Data().CalibrationState = 128 + 64;
    const std::uint32_t logStart = clock.MillisecondCounter();
    session.SetLogging(true, logStart);
    session.GuideCommand();
    sky.pulsedEast += 5;  // the star moves 5 px West
    scheduler.RunFor(1000);
    ASSERT_FALSE(reporter.reports.empty());
    EXPECT_GT(reporter.reports[0].ewMs, 0);
    EXPECT_EQ(reporter.reports[0].referenceMs, logStart);
    EXPECT_EQ(reporter.reports[0].statusFlags, 192);
}

// The samples cover the 120 s before now at 2 s steps and follow a 60 s sine of amplitude 60/π,
// whose slope peaks at 60/π · 2π/60 = 2"/s. Pulses from this model carry reference 0 and come 500
// ms after each guide step, and the periodic timer is not left running at the end.
TEST_F(GuidingTest, PeriodicStepRunsHalfAPeriodAfterTheGuideStep) {
    CalibrateAs(0, false);
    Data().CorvaPeriod = 60;
    session.ApplySetup();
    session.Options().CorvaGuiding = true;
    session.SetLogging(true, clock.MillisecondCounter());  // guide pulses then carry a reference
    session.GuideCommand();
    // A model of the corrections: 2"/s West at its peak.
    const double now = session.Now();
    for (int i = 0; i < 60; ++i) {
        State().Periodic.AddSample(now - 120 + i * 2.0, 60.0 / M_PI * std::sin(M_PI * i / 15.0));
    }
    const std::uint64_t start = clock.ElapsedMs();
    scheduler.RunFor(4600);
    // The model's pulses carry reference 0 and come at 500 ms after each guide step.
    int periodic = 0;
    for (const auto& r : reporter.reports) {
        if (r.referenceMs == 0) {
            EXPECT_EQ((r.atMs - start) % 1000, 500u);
            ++periodic;
        }
    }
    EXPECT_GT(periodic, 0);
    EXPECT_NE(Guide().sums.QVCorW, 0.0f);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kPeriodicStep));
}

// Unless CorvaGuiding is switched on, no periodic step runs and QVCorW stays 0.
TEST_F(GuidingTest, PeriodicStepIsOffByDefault) {
    EXPECT_FALSE(session.Options().CorvaGuiding);
    session.GuideCommand();
    scheduler.RunFor(3000);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kPeriodicStep));
    EXPECT_EQ(Guide().sums.QVCorW, 0.0f);
}

using CommandTest = SessionFixture;

// The star starts 100 px right of and 60 px above the 320 x 240 centre. Centering must close its
// box with kProgressDone within 120 s of virtual time and leave the star within 25 px of the
// centre.
TEST_F(CommandTest, CenteringDrivesTheStarToTheMiddleAndClosesTheBox) {
    CalibrateAs(0, false);
    sky.baseX = 420;
    sky.baseY = 300;
    session.CenterStar();
    EXPECT_TRUE(centeringBox.IsOpen());
    EXPECT_EQ(centeringBox.Title(), "Centering...");
    scheduler.RunUntil([this] { return !centeringBox.IsOpen(); }, 120'000);
    EXPECT_FALSE(centeringBox.IsOpen());
    EXPECT_EQ(centeringBox.LastResult(), kProgressDone);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCenteringStep));
    const auto [x, y] = sky.StarPosition();
    EXPECT_LE(std::hypot(x - 320, y - 240), 25.0);
    EXPECT_TRUE(log.Has("done center"));
}

// With no star visible no pulse goes out during the wait. Cancelling the box stops the centering
// timer and logs the end of the modal centering.
TEST_F(CommandTest, CenteringWaitsWithoutAStarAndCancelStopsIt) {
    CalibrateAs(0, false);
    sky.baseX = 500;
    sky.starVisible = false;
    session.CenterStar();
    scheduler.RunFor(3000);
    EXPECT_TRUE(sky.pulses.empty());
    centeringBox.Cancel();
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCenteringStep));
    EXPECT_TRUE(log.Has("done modal center"));
}

// While guiding, centering moves the target rather than the star: the target becomes the centre
// pixel plus a half, ETot goes back to 0, and the view shows y as 479 - 240.
TEST_F(CommandTest, CenterWhileGuidingMovesTheTargetToTheMiddle) {
    session.GuideCommand();
    Guide().sums.ETot = 3;
    session.CenterStar();
    EXPECT_FLOAT_EQ(Guide().calibration.GuideTargetX, 320.5f);
    EXPECT_FLOAT_EQ(Guide().calibration.GuideTargetY, 240.5f);
    EXPECT_EQ(Guide().sums.ETot, 0.0);
    EXPECT_EQ(sky.guideTargets.back(), std::make_pair(320, 240));
    EXPECT_EQ(view.guideX, 320);
    EXPECT_EQ(view.guideY, 479 - 240);
}

// The two GuideCommand calls start and stop guiding so that a previous guide pixel (200, 100)
// exists. RA 23.9995 h and 0.0005 h are 0.001 h, or 0.015 degrees, apart across 0 h, which still
// counts as on target, so the lock reuses that pixel. At 1.0 h the mount is off target and no new
// lock position is added.
TEST_F(CommandTest, LockFlagsTheEngineAndReusesTheTargetNearTheGuideCoordinates) {
    Data().RemoteGuideMeansXY = true;
    sky.rightAscension = 23.9995;
    sky.baseX = 200.2;
    sky.baseY = 100.2;
    session.GuideCommand();
    session.GuideCommand();
    sky.rightAscension = 0.0005;  // across 0 h, still 0.015 degrees away
    session.ToggleLock();
    EXPECT_TRUE(State().Locked);
    EXPECT_EQ(sky.modeFlags & kModeLockStar, kModeLockStar);
    EXPECT_TRUE(log.Has("On guide target so set LockXY based on prev. guide x,y"));
    ASSERT_EQ(sky.lockPositions.size(), 1u);
    EXPECT_EQ(sky.lockPositions[0], std::make_pair(200, 100));

    session.ToggleLock();
    EXPECT_EQ(sky.modeFlags & kModeLockStar, 0u);
    EXPECT_TRUE(log.Has("Lock 0"));
    sky.rightAscension = 1.0;
    session.ToggleLock();
    EXPECT_TRUE(log.Has("Not on target"));
    EXPECT_EQ(sky.lockPositions.size(), 1u);
}

// GuideY 379 counted upward is row 479 - 379 = 100. The dither centre uses the whole pixel, while
// guiding on the fields adds half a pixel to both coordinates.
TEST_F(CommandTest, GuideFieldsShowTheSetupPositionAndCentreTheDither) {
    Data().GuideX = 100;
    Data().GuideY = 379;  // counted upward: row 100
    session.ApplySetup();
    EXPECT_EQ(view.guideX, 100);
    EXPECT_EQ(view.guideY, 379);
    session.Dither();
    EXPECT_FLOAT_EQ(Guide().dither.DitherCentreX, 100.0f);
    EXPECT_FLOAT_EQ(Guide().dither.DitherCentreY, 100.0f);
    session.GuideXYCommand();  // guiding on the fields' position
    EXPECT_FLOAT_EQ(Guide().calibration.GuideTargetX, 100.5f);
    EXPECT_FLOAT_EQ(Guide().calibration.GuideTargetY, 100.5f);
}

// The menu mode holds only until ApplySetup takes the setup's value back. After that,
// SetGuideMode(7) leaves the mode at 1.
TEST_F(CommandTest, GuideModeFromTheMenuHoldsUntilTheSetupIsApplied) {
    session.SetGuideMode(3);
    EXPECT_EQ(State().GuideMode, 3);
    model.Calculate();  // the setup's value goes back to 1
    session.ApplySetup();
    EXPECT_EQ(State().GuideMode, 1);
    session.SetGuideMode(7);
    EXPECT_EQ(State().GuideMode, 1);
}

// Close must stop both the session tick and the guide timer.
TEST_F(CommandTest, CloseStopsEveryTimer) {
    session.StartSessionTick();
    session.GuideCommand();
    session.Close();
    for (const TimerId id : {TimerId::kSessionTick, TimerId::kGuideStep}) {
        EXPECT_FALSE(scheduler.IsTimerRunning(id));
    }
    EXPECT_TRUE(log.Has("OnClose"));
}

// Without a connection, quick calibration only prompts for one. With a connection it prompts the
// deprecation message alone and leaves no quick-calibration timer running.
TEST_F(CommandTest, QuickCalibrationOnlySaysItIsDeprecated) {
    sky.connected = false;
    session.QuickCalibrate();
    EXPECT_TRUE(Prompted("You must have a connection to the telescope."));
    sky.connected = true;
    prompt.Clear();
    session.QuickCalibrate();
    scheduler.RunFor(1000);
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{
                                  "QuickCal has been deprecated.  Please use full calibration"});
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kQuickCalibration));
}

}  // namespace
}  // namespace corvale
