// The ScopeMover's pulse paths in virtual time: correction dispatch, continuous move, jog and
// the pulse request, against the simulated mount and a fake telescope.

#include "corvale/mount/scope_mover.h"

#include <gtest/gtest.h>

#include "tests/corvale/mount/mover_fixture.h"

namespace corvale::test {
namespace {

using Pulses = std::vector<std::pair<int, int>>;

// Each test gets a fresh fixture, so elapsed virtual time starts at zero and no driver exists
// before Connect.
class ScopeMoverTest : public MoverFixture {};

// SentDirection: EW reversal swaps only East and West, NS reversal swaps only North and South, and
// both flags swap each axis. DirectionLetter maps 0 to 3 onto N, S, E, W and any other value, here
// 7 and -1, onto '?'.
TEST(GuidePulseTest, DirectionTableAndLetters) {
    struct Case {
        LogicalMove move;
        bool nsReversed, ewReversed;
        int sent;
    };
    const Case cases[] = {
        {LogicalMove::kEast, false, false, kGuideEast},
        {LogicalMove::kWest, false, false, kGuideWest},
        {LogicalMove::kNorth, false, false, kGuideNorth},
        {LogicalMove::kSouth, false, false, kGuideSouth},
        {LogicalMove::kEast, false, true, kGuideWest},
        {LogicalMove::kWest, false, true, kGuideEast},
        {LogicalMove::kNorth, false, true, kGuideNorth},
        {LogicalMove::kNorth, true, false, kGuideSouth},
        {LogicalMove::kSouth, true, false, kGuideNorth},
        {LogicalMove::kEast, true, false, kGuideEast},
        {LogicalMove::kSouth, true, true, kGuideNorth},
        {LogicalMove::kWest, true, true, kGuideEast},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SentDirection(c.move, c.nsReversed, c.ewReversed), c.sent)
            << static_cast<int>(c.move) << " ns " << c.nsReversed << " ew " << c.ewReversed;
    }
    EXPECT_EQ(std::string({DirectionLetter(0), DirectionLetter(1), DirectionLetter(2),
                           DirectionLetter(3), DirectionLetter(7), DirectionLetter(-1)}),
              "NSEW??");
}

TEST_F(ScopeMoverTest, CorrectionPairsGoOutWestOrEastFirstWithTheirDatagrams) {
    struct Case {
        int ewMs, nsMs;
        bool nsReversed, ewReversed;
        Pulses pulses;
        std::vector<GuideDatagram> datagrams;
    };
    // Positive ewMs goes West (3) and negative East (2); positive nsMs goes North (0) and negative
    // South (1). Pulse lengths are magnitudes, and the EW pulse precedes the NS one. Each nonzero
    // axis yields one datagram with the other axis zero, signed as before reversal: 250 with EW
    // reversed sends East yet announces 250.
    const Case cases[] = {
        {250, -100, false, false, {{3, 250}, {1, 100}}, {{250, 0, 77, 128}, {0, -100, 77, 128}}},
        {-40, 60, false, false, {{2, 40}, {0, 60}}, {{-40, 0, 77, 128}, {0, 60, 77, 128}}},
        {250, 0, false, true, {{2, 250}}, {{250, 0, 77, 128}}},
        {-250, 0, false, true, {{3, 250}}, {{-250, 0, 77, 128}}},
        {0, 80, true, false, {{1, 80}}, {{0, 80, 77, 128}}},
        {0, -80, true, true, {{0, 80}}, {{0, -80, 77, 128}}},
        {0, 0, false, false, {}, {}},
    };
    ASSERT_TRUE(Connect("fake://"));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ewMs << " " << c.nsMs);
        fake->pulses.clear();
        broadcast.guides.clear();
        mover.NSReversed = c.nsReversed;
        mover.EWReversed = c.ewReversed;
        // The last two arguments appear unchanged as referenceMs and statusFlags in every
        // datagram.
        mover.DispatchCorrection(c.ewMs, c.nsMs, &broadcast, 77, 128);
        EXPECT_EQ(fake->pulses, c.pulses);
        EXPECT_EQ(broadcast.guides, c.datagrams);
    }
    // Without a sender nothing is announced; the pulses still go.
    fake->pulses.clear();
    broadcast.guides.clear();
    mover.DispatchCorrection(30, 30, nullptr, 0, 0);
    EXPECT_EQ(fake->pulses.size(), 2u);
    EXPECT_TRUE(broadcast.guides.empty());
    EXPECT_EQ(clock.ElapsedMs(), 0u);  // nothing waits for the first pulse
}

// With no driver, a zero correction returns at once while a nonzero one spends 1500 ms of virtual
// time. A driver whose SetConnected failed is kept, as HasTelescope shows, but is unusable and
// costs the same.
TEST_F(ScopeMoverTest, AnUnusableDriverCostsOneAndAHalfSecondsAndSendsNothing) {
    mover.DispatchCorrection(0, 0, &broadcast, 0, 0);
    EXPECT_EQ(clock.ElapsedMs(), 0u);
    mover.DispatchCorrection(100, 0, &broadcast, 0, 0);
    EXPECT_EQ(clock.ElapsedMs(), 1500u);
    EXPECT_TRUE(broadcast.guides.empty());

    // A driver object whose connection failed is no better.
    fake->failures["SetConnected"] = "cable";
    EXPECT_FALSE(mover.ConnectFromSetup(setup, "fake://", false));
    EXPECT_TRUE(mover.HasTelescope());
    EXPECT_FALSE(mover.IsUsable());
    mover.DispatchCorrection(0, -100, &broadcast, 0, 0);
    // 3000 is two unusable nonzero dispatches of 1500 ms each; the zero one at the start cost
    // nothing.
    EXPECT_EQ(clock.ElapsedMs(), 3000u);
    EXPECT_TRUE(fake->pulses.empty());
}

// One prompt covers a whole run of failures: the failing dispatch sends two pulses and SendPulse a
// third, yet only one box appears. A success in between ends the run, so the next failure shows a
// second box.
TEST_F(ScopeMoverTest, PulseErrorsAreShownOncePerRunOfFailures) {
    ASSERT_TRUE(Connect("fake://"));
    mover.VerbosePulseLog = true;
    fake->failures["PulseGuide"] = "Not connected (ASCOM error 0x407: not connected)";
    mover.DispatchCorrection(100, 100, nullptr, 0, 0);
    mover.SendPulse(kGuideEast, 50);
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"Error during PulseGuide"});
    // VerbosePulseLog writes the attempt even when it fails; "Return PulseGuide" is logged only
    // after a pulse succeeds.
    EXPECT_TRUE(log.Has("ASCOMPulseGuide W 100"));
    EXPECT_FALSE(log.Has("Return PulseGuide"));

    fake->failures.clear();
    mover.SendPulse(kGuideEast, 50);
    EXPECT_TRUE(log.Has("Return PulseGuide"));
    fake->failures["PulseGuide"] = "again";
    mover.SendPulse(kGuideEast, 50);
    EXPECT_EQ(prompt.Texts().size(), 2u);
}

// Unlike PulseGuide errors, a failed query prompts only once: a success between the two failures
// does not bring the box back. A failed query reads as false even while the mount is guiding.
TEST_F(ScopeMoverTest, IsPulseGuidingErrorsAreShownOncePerProgramRun) {
    EXPECT_FALSE(mover.IsPulseGuiding());  // no driver: no question, no box
    ASSERT_TRUE(Connect("fake://"));
    fake->pulseGuiding = true;
    fake->failures["IsPulseGuiding"] = "timeout";
    EXPECT_FALSE(mover.IsPulseGuiding());
    fake->failures.clear();
    EXPECT_TRUE(mover.IsPulseGuiding());
    fake->failures["IsPulseGuiding"] = "timeout";
    EXPECT_FALSE(mover.IsPulseGuiding());
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"Error querying is pulseguiding"});
}

// The first pulse goes at 750 ms, not at StartMove, then every 750 ms. StopMove returns total
// pulse seconds, 8 x 0.5 = 4.0, and waits 500 ms before logging. The logged 6.6 s is therefore
// 6100 ms of running plus that wait.
TEST_F(ScopeMoverTest, ContinuousMovePulsesEvery750MsAndTotalsThePulseTime) {
    ASSERT_TRUE(Connect("sim://"));
    std::vector<sim::SimPulseEvent> received;
    simMount.SetPulseObserver([&](const sim::SimPulseEvent& e) { received.push_back(e); });
    mover.LogStartMs = 400;
    mover.CalibrationStateWord = 64;
    const double decBefore = simMount.Declination().value;

    mover.StartMove(LogicalMove::kNorth);
    EXPECT_TRUE(scheduler.IsTimerRunning(TimerId::kMoveStep));
    scheduler.RunFor(8 * 750 + 100);
    ASSERT_EQ(received.size(), 8u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].startMs, static_cast<std::int64_t>(750 * (i + 1)));
        EXPECT_EQ(received[i].direction, kGuideNorth);
        EXPECT_EQ(received[i].durationMs, 500);
    }
    // The datagram takes LogStartMs as its reference and CalibrationStateWord as its flags; the NS
    // field carries the 500 ms North pulse.
    EXPECT_EQ(broadcast.guides.front(), (GuideDatagram{0, 500, 400, 64}));
    EXPECT_TRUE(log.Has("Attempt Calibration GuideMove Direction Duration Count N 500 7"));

    EXPECT_DOUBLE_EQ(mover.StopMove(), 4.0);
    EXPECT_EQ(clock.ElapsedMs(), 8u * 750 + 100 + 500);
    EXPECT_TRUE(
        log.Has("Stop Move - continuous ASCOM pulsing for 6.600000 seconds, totalpulsetime "
                "4.000000"));
    // The mount went North by eight half-second pulses at half the sidereal rate.
    EXPECT_NEAR(simMount.Declination().value - decBefore, 8 * 0.5 * 0.5 * 0.004178074163137548,
                1e-9);
    // Timer 9 ends itself at its next event.
    scheduler.RunFor(750);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kMoveStep));
    EXPECT_EQ(received.size(), 8u);

    // A second StopMove still returns the earlier total of 4.0 and logs that no move was running.
    EXPECT_DOUBLE_EQ(mover.StopMove(), 4.0);
    EXPECT_EQ(log.lines.back(), "Stop Move - was not moving");
}

TEST_F(ScopeMoverTest, ReversedMoveUsesTheMappedDirection) {
    ASSERT_TRUE(Connect("fake://"));
    mover.EWReversed = true;
    // The step interval follows the pulse length at 1.5 x MovePulseMs, so 200 ms pulses come every
    // 300 ms; the default 500 gives the 750 of the previous test.
    mover.MovePulseMs = 200;
    mover.StartMove(LogicalMove::kEast);
    scheduler.RunFor(300);  // trunc(1.5 x 200) = 300
    EXPECT_EQ(fake->pulses, (Pulses{{kGuideWest, 200}}));
    EXPECT_EQ(broadcast.guides.front().ewMs, 200);  // West as sent
    mover.StopMove();
}

// A mount that keeps reporting pulse guiding is polled 40 times 50 ms apart, 2000 ms in all, and
// the step then gives up without pulsing or counting. A disconnected mount instead gets the
// calibration prompt.
TEST_F(ScopeMoverTest, ABusyMountDropsTheMovePulseAfterTwoSeconds) {
    ASSERT_TRUE(Connect("fake://"));
    fake->pulseGuiding = true;
    mover.Moving = true;
    mover.MoveStep();
    EXPECT_EQ(clock.ElapsedMs(), 40u * 50);
    EXPECT_TRUE(log.Has("maxcount exceeded in check for ispulsguiding in calibration"));
    EXPECT_TRUE(fake->pulses.empty());
    EXPECT_EQ(mover.MovePulseCount, 0);

    fake->connected = false;
    mover.MoveStep();
    EXPECT_EQ(prompt.Texts(),
              std::vector<std::string>{"ASCOM Scope not connected properly.  Cannot calibrate."});
}

// MovePulseCount rises even when PulseGuide fails, and two failures in a row still give a single
// prompt.
TEST_F(ScopeMoverTest, FailedMovePulsesStillCount) {
    ASSERT_TRUE(Connect("fake://"));
    fake->failures["PulseGuide"] = "refused";
    mover.Moving = true;
    mover.MoveStep();
    mover.MoveStep();
    EXPECT_EQ(mover.MovePulseCount, 2);
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"Error during PulseGuide"});
}

// Requests use the direction as given, ignoring both reversal flags, and pass unknown directions
// such as 7 through. With rates {4, 10}, 1000 ms North books NTot 10, and West 500 then East 250
// book ETot 2 - 1 = 1, with West counting positive.
TEST_F(ScopeMoverTest, PulseRequestSendsAsAskedAndBooksTheMove) {
    ASSERT_TRUE(Connect("fake://"));
    mover.NSReversed = true;  // not applied to requests
    mover.EWReversed = true;
    const PulseImageRates rates{4, 10};
    EXPECT_EQ(mover.PulseRequest(kGuideNorth, 1000, rates), 1);
    EXPECT_EQ(mover.PulseRequest(kGuideWest, 500, rates), 1);
    EXPECT_EQ(mover.PulseRequest(kGuideEast, 250, rates), 1);
    EXPECT_EQ(mover.PulseRequest(7, 300, rates), 1);
    EXPECT_EQ(fake->pulses, (Pulses{{0, 1000}, {3, 500}, {2, 250}, {7, 300}}));
    EXPECT_DOUBLE_EQ(mover.NTot, 10);
    EXPECT_DOUBLE_EQ(mover.ETot, 2 - 1);
    EXPECT_TRUE(log.Has("Attempt OnPulseGuide Direction Duration ? 300"));
    EXPECT_TRUE(log.Has("Do OnPulseGuide Direction Duration N 1000"));

    fake->pulses.clear();
    fake->pulseGuiding = true;
    // While the mount stays busy the request polls for 2000 ms and gives up without sending, yet
    // still returns 1.
    EXPECT_EQ(mover.PulseRequest(kGuideSouth, 100, rates), 1);
    EXPECT_EQ(clock.ElapsedMs(), 2000u);
    EXPECT_EQ(log.lines.back(), "Exceeded maxcount waiting to pulseguide.  Giving up.");
    EXPECT_TRUE(fake->pulses.empty());
}

TEST_F(ScopeMoverTest, PulseRequestWaitsForARunningPulse) {
    ASSERT_TRUE(Connect("sim://"));
    EXPECT_EQ(mover.PulseRequest(kGuideNorth, 300, {}), 1);
    EXPECT_EQ(mover.PulseRequest(kGuideSouth, 100, {}), 1);
    // Six polls of 50 ms until the first pulse had ended, then the second one.
    EXPECT_EQ(clock.ElapsedMs(), 300u);
    // The second pulse is still running at the end, so the wait covered only the first.
    EXPECT_TRUE(simMount.IsPulseGuiding().value);
}

// Without a telescope Jog prompts and spends 1500 ms. Once connected, Jog applies NSReversed, so
// North goes out South, and turns seconds into ms (0.2 to 200). It logs the axis before and after:
// Dec 42 for N and RA 7 for E. The fake never moves, so both readings match.
TEST_F(ScopeMoverTest, JogReadsTheAxisAroundThePulse) {
    mover.Jog(LogicalMove::kNorth, 1.0);
    EXPECT_EQ(prompt.Texts(),
              std::vector<std::string>{"Please use the chooser to connect to an ASCOM telescope "
                                       "if you wish to use ASCOM"});
    EXPECT_EQ(clock.ElapsedMs(), 1500u);

    ASSERT_TRUE(Connect("fake://"));
    mover.NSReversed = true;
    mover.Jog(LogicalMove::kNorth, 0.2);
    mover.Jog(LogicalMove::kEast, 1.0);
    EXPECT_EQ(fake->pulses, (Pulses{{kGuideSouth, 200}, {kGuideEast, 1000}}));
    EXPECT_TRUE(log.Has("Jog N move 0.200000 sec 42.000000 to 42.000000 is 0.000000"));
    EXPECT_TRUE(log.Has("Jog E move 1.000000 sec 7.000000 to 7.000000 is 0.000000"));

    // A disconnected mount gets no jog pulse.
    fake->connected = false;
    fake->pulses.clear();
    mover.Jog(LogicalMove::kWest, 1.0);
    EXPECT_TRUE(fake->pulses.empty());
}

// With no telescope StopMove returns 0, still spends its 500 ms wait and shows the chooser prompt
// once.
TEST_F(ScopeMoverTest, StopMoveWithoutATelescopeSaysToUseTheChooser) {
    EXPECT_DOUBLE_EQ(mover.StopMove(), 0.0);
    EXPECT_EQ(clock.ElapsedMs(), 500u);
    EXPECT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(log.lines.back(), "Stop Move - was not moving");
}

}  // namespace
}  // namespace corvale::test
