#include "corvale/guiding/seeing_aware_law.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/corvale/guiding/recording_dispatcher.h"

namespace corvale {
namespace {

using test::RecordingDispatcher;

// Identity calibration at 1"/px, image speeds 10 px/s, MinMove 30 ms, MaxMove 900 ms; frames at
// 10 per second with 1" of seeing on a star that stays where it is unless the law moves it.
class SeeingAwareLawTest : public ::testing::Test {
protected:
    SeeingAwareLawTest() {
        calibration.EWRate = 10;
        calibration.NSRate = 10;
        calibration.ArcsecPerPixel = 1;
        calibration.GuideTargetX = 100;
        calibration.GuideTargetY = 100;
    }

    // One guide period of frames of the star at (starX, starY), moved by the pulses under way.
    void Frames(double seconds = 1.0) {
        std::vector<SeeingFrame> frames;
        for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
            now += 0.1;
            const double x = starX - Moved(now, true);
            const double y = starY - Moved(now, false);
            frames.push_back(SeeingFrame{now, true, x + seeing(random), y + seeing(random)});
        }
        Settle();
        law.Observe(now, true, starX, starY, &frames, calibration, 1.0);
    }

    CorrectionResult Correct() {
        CorrectionContext context;
        context.guiding = true;
        context.now = now;
        const CorrectionResult sent =
            law.Correct(now, 1.0, context, calibration, settings, state, dispatcher);
        // The mount does what it was told, during the pulse; backlash compensation only takes
        // up slack.
        pulses.push_back(Pulse{now, std::abs(sent.ewMs) * 0.001, sent.ewMs * 0.01});
        pulses.push_back(
            Pulse{now, std::abs(sent.nsMs) * 0.001, sent.nsMs * 0.01 - sent.lashPx, false});
        return sent;
    }

    struct Pulse {
        double start = 0;
        double seconds = 0;
        double pixels = 0;
        bool westward = true;
    };
    // How far the pulses not yet settled have moved the star by `time`.
    double Moved(double time, bool westward) const {
        double moved = 0;
        for (const Pulse& p : pulses) {
            if (p.westward == westward && p.seconds > 0) {
                moved += p.pixels * std::clamp((time - p.start) / p.seconds, 0.0, 1.0);
            }
        }
        return moved;
    }
    // Pulses over by now have moved the star.
    void Settle() {
        std::vector<Pulse> going;
        for (const Pulse& p : pulses) {
            if (now >= p.start + p.seconds) {
                (p.westward ? starX : starY) -= p.pixels;
            } else {
                going.push_back(p);
            }
        }
        pulses = going;
    }

    std::vector<Pulse> pulses;
    SeeingAwareLaw law;
    Calibration calibration;
    CorrectionSettings settings;
    CorrectionState state;
    RecordingDispatcher dispatcher;
    std::mt19937 random{7};
    std::normal_distribution<double> seeing{0.0, 1.0};
    double now = 1000;
    double starX = 100;
    double starY = 100;
};

// Seeing alone moves little: a star on its target gets a pulse on few steps although every
// frame is a whole arc-second off, and it stays far closer to the target than that.
TEST_F(SeeingAwareLawTest, SeeingAloneIsNotChased) {
    int pulses = 0;
    double squares = 0;
    for (int step = 0; step < 120; ++step) {
        Frames();
        const CorrectionResult sent = Correct();
        pulses += (sent.ewMs != 0) + (sent.nsMs != 0);
        squares += (starX - 100) * (starX - 100) + (starY - 100) * (starY - 100);
    }
    EXPECT_LT(pulses, 30);  // of 240
    EXPECT_LT(std::sqrt(squares / 120), 0.35);
    EXPECT_NEAR(law.Seeing(SeeingAwareLaw::kWest), 1.0, 0.15);
    EXPECT_NEAR(law.Seeing(SeeingAwareLaw::kNorth), 1.0, 0.15);
}

// A real offset is corrected once: the move is booked, so the next steps do not correct it
// again while the frames still catch up.
TEST_F(SeeingAwareLawTest, AnOffsetIsCorrectedOnceAndNotAgain) {
    for (int step = 0; step < 10; ++step) {
        Frames();
        Correct();
    }
    starX += 4;  // the mount jumps 4" West
    starY -= 3;  // and 3" South
    Frames(3.0);
    const CorrectionResult first = Correct();
    EXPECT_GT(first.ewMs, 250);
    EXPECT_LT(first.nsMs, -150);
    // What the law knows right after: the error is taken care of, not waiting to be seen.
    const CorrectionResult second = Correct();
    EXPECT_EQ(second.ewMs, 0);
    EXPECT_EQ(second.nsMs, 0);
    EXPECT_LT(std::fabs(law.Aim(SeeingAwareLaw::kWest)), 1.0);
    for (int step = 0; step < 5; ++step) {
        Frames();
        Correct();
    }
    EXPECT_LT(std::hypot(starX - 100, starY - 100), 0.8);
}

// The law's limits are the standard law's: blocked directions send nothing and book nothing,
// and a long way is cut at MaxMove and finished on later steps.
TEST_F(SeeingAwareLawTest, LimitsAndBlocksOfTheStandardLawApply) {
    settings.BlockEW = true;
    starX += 3;
    starY += 20;
    Frames(3.0);
    const CorrectionResult sent = Correct();
    EXPECT_EQ(sent.ewMs, 0);
    EXPECT_EQ(sent.nsMs, 900);
    EXPECT_NEAR(law.Aim(SeeingAwareLaw::kNorth), 20.0, 1.0);
    for (int step = 0; step < 6; ++step) {
        Frames();
        Correct();
    }
    EXPECT_NEAR(starY, 100, 0.6);
    EXPECT_NEAR(starX, 103, 0.01);  // never moved on E/W
    EXPECT_NEAR(law.Filter(SeeingAwareLaw::kWest).Position(), 3.0, 0.5);
}

// Declination backlash compensation takes up slack and does not move the star: the law books
// only the rest of the pulse, so it does not go back for the part that took up the slack.
TEST_F(SeeingAwareLawTest, BacklashCompensationIsNoMoveOfTheStar) {
    for (int step = 0; step < 10; ++step) {
        Frames();
        Correct();
    }
    settings.DecLashMinusPx = 2;
    state.DecDirPositive = true;
    starY -= 4;
    Frames(3.0);
    const CorrectionResult sent = Correct();
    EXPECT_NEAR(sent.lashPx, -2.0, 1e-9);
    EXPECT_LT(sent.nsMs, -500);
    EXPECT_FALSE(state.DecDirPositive);
    const CorrectionResult after = Correct();
    EXPECT_EQ(after.nsMs, 0);
    EXPECT_LT(std::fabs(law.Aim(SeeingAwareLaw::kNorth)), 1.0);
    Frames();
    EXPECT_NEAR(starY, 100, 0.8);
}

// A new target (a dither): the position starts over around it, the drift rate stays.
TEST_F(SeeingAwareLawTest, ANewTargetRestartsThePositionAroundIt) {
    for (int step = 0; step < 30; ++step) {
        Frames();
        Correct();
    }
    calibration.GuideTargetX = 106;
    calibration.GuideTargetY = 97;
    // Until frames come in nothing is known of the position: nothing is sent.
    const CorrectionResult blind = Correct();
    EXPECT_EQ(blind.ewMs, 0);
    EXPECT_EQ(blind.nsMs, 0);
    Frames();
    EXPECT_NEAR(law.Filter(SeeingAwareLaw::kWest).Position(), -6.0, 1.0);
    EXPECT_NEAR(law.Filter(SeeingAwareLaw::kNorth).Position(), 3.0, 1.0);
    for (int step = 0; step < 5; ++step) {
        Correct();
        Frames();
    }
    EXPECT_NEAR(starX, 106, 0.6);
    EXPECT_NEAR(starY, 97, 0.6);
}

// A lost star: nothing is measured from the frames of the lost time; after a long loss the
// position starts from the step's believed reading when the star is back, after a short one
// (a faint star flickering) the reading is one more measurement.
TEST_F(SeeingAwareLawTest, LostStarFramesAreNotTaken) {
    for (int step = 0; step < 10; ++step) {
        Frames();
        Correct();
    }
    std::vector<SeeingFrame> junk;
    for (int i = 0; i < 50; ++i) {
        now += 0.1;
        junk.push_back(SeeingFrame{now, true, 300.0, 20.0});  // a hot pixel far away
    }
    law.Observe(now - 5.0, false, -1, -1, nullptr, calibration, 1.0);
    law.Observe(now, false, -1, -1, &junk, calibration, 1.0);
    starX += 2;
    law.Observe(now + 1.5, true, starX, starY, &junk, calibration, 1.0);
    const double back = starX - 100;
    EXPECT_NEAR(law.Filter(SeeingAwareLaw::kWest).Position(), back, 1e-6);
    // A missing or odd scale measures nothing rather than something wrong.
    law.Observe(now + 1.6, true, 500, 500, nullptr, calibration, 0.0);
    EXPECT_NEAR(law.Filter(SeeingAwareLaw::kWest).Position(), back, 1e-6);

    // Lost for one step only: the estimate keeps its history and moves only part of the way.
    now += 2;
    law.Observe(now, false, -1, -1, &junk, calibration, 1.0);
    law.Observe(now + 1, true, starX + 1.5, starY, nullptr, calibration, 1.0);
    const double kept = law.Filter(SeeingAwareLaw::kWest).Position();
    EXPECT_GT(kept, back + 0.05);
    EXPECT_LT(kept, back + 1.4);
}

}  // namespace
}  // namespace corvale
