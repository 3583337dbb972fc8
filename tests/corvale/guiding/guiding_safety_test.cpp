// The safety checks on their own: whether a calibration run's legs can be trusted, whether a
// star reading is believable, and when guiding is driving the star away.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "corvale/guiding/calibration_check.h"
#include "corvale/guiding/runaway_guard.h"
#include "corvale/guiding/star_check.h"

namespace corvale::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Legs of a good run: the star moves 100 px West along `westDeg` in 8 s, then 30 px North at
// +90 degrees (or -90 with parity) in 2.4 s; the setup predicts 12.5 px/s on both axes.
CalibrationEvidence GoodRun(double westDeg = 20, bool parity = false) {
    const double w = westDeg * kPi / 180.0;
    const double n = (westDeg + (parity ? -90.0 : 90.0)) * kPi / 180.0;
    CalibrationEvidence e;
    // Moving West the star image travels against the West vector; moving North, against
    // the North vector.
    e.west = {true, 300, 200, 300 - 100 * std::cos(w), 200 - 100 * std::sin(w), 8.0};
    e.north = {true, 300, 200, 300 - 30 * std::cos(n), 200 - 30 * std::sin(n), 2.4};
    e.predictedEastWest = 12.5;
    e.predictedNorthSouth = 12.5;
    e.starReadings = 100;
    e.starRejected = 2;
    e.medianSnr = 40;
    return e;
}

TEST(CalibrationCheckTest, TableOfRuns) {
    struct Case {
        const char* name;
        CalibrationEvidence evidence;
        const char* refusalText;  // null: accepted
    };
    CalibrationEvidence skewed = GoodRun();
    skewed.north.x1 = skewed.north.x0 + 20;  // North leg at 45 degrees to the West leg
    skewed.north.y1 = skewed.north.y0 - 20;
    CalibrationEvidence turnedBack = GoodRun();  // the run: North almost along West
    turnedBack.north = {true, 329.6, 215.9, 373.5, 175.2, 5.0};
    turnedBack.west = {true, 382.7, 262.1, 419.5, 217.1, 7.0};
    CalibrationEvidence slowWest = GoodRun();
    slowWest.west.seconds = 20;  // 5 px/s against 12.5
    CalibrationEvidence fastWest = GoodRun();
    fastWest.west.seconds = 3;  // 33 px/s
    CalibrationEvidence slowNorth = GoodRun();
    slowNorth.north.seconds = 12;  // backlash ate most of the short North leg
    CalibrationEvidence fastNorth = GoodRun();
    fastNorth.north.seconds = 0.5;
    CalibrationEvidence faint = GoodRun();
    faint.starRejected = 60;
    faint.medianSnr = 4.1;
    CalibrationEvidence jumpy = GoodRun();
    jumpy.starRejected = 40;
    jumpy.worstJumpPx = 210;
    CalibrationEvidence reversedLegs = GoodRun(290, true);
    // A mount that moved East when told West: the leg is evaluated as an East move.
    std::swap(reversedLegs.west.x0, reversedLegs.west.x1);
    std::swap(reversedLegs.west.y0, reversedLegs.west.y1);
    reversedLegs.westReversed = true;
    const Case cases[] = {
        {"good", GoodRun(), nullptr},
        {"good, mirrored", GoodRun(290, true), nullptr},
        {"reversed E/W, mirrored", reversedLegs, nullptr},
        {"skewed North leg", skewed, "degrees to the West leg"},
        {"the issue's legs", turnedBack, "degrees to the West leg"},
        {"West too slow", slowWest, "East/West leg where the setup predicts 12.50"},
        {"West too fast", fastWest, "East/West leg"},
        {"North slowed by backlash", slowNorth, nullptr},
        {"North too fast", fastNorth, "North/South leg"},
        {"faint star", faint, "the star was too faint to follow: SNR 4.1; choose a brighter star"},
        {"jumping star", jumpy, "jumped by up to 210 pixels"},
    };
    const GuidingSafetyLimits limits;
    for (const Case& c : cases) {
        const CalibrationVerdict verdict = CheckCalibration(c.evidence, limits);
        if (c.refusalText == nullptr) {
            EXPECT_TRUE(verdict.accepted) << c.name << ": " << verdict.cause;
        } else {
            EXPECT_FALSE(verdict.accepted) << c.name;
            EXPECT_NE(verdict.cause.find(c.refusalText), std::string::npos)
                << c.name << ": " << verdict.cause;
        }
    }
}

TEST(CalibrationCheckTest, PredictedSpeedFollowsOpticsRateAndDeclination) {
    SetupData setup;  // 200 mm f/10 with a 0.7 reducer, 3.75 um: 0.5525"/px
    EXPECT_NEAR(PredictedGuideSpeed(setup, 0.5, 0), 7.5 / 0.55254, 0.01);
    EXPECT_NEAR(PredictedGuideSpeed(setup, 0.5, 60), 0.5 * 7.5 / 0.55254, 0.01);
    setup.Aperture = 0;
    EXPECT_EQ(PredictedGuideSpeed(setup, 0.5, 0), 0.0);
}

StarSample Star(double x, double y, double flux = 5000, double peak = 200) {
    StarSample s;
    s.x = static_cast<float>(x);
    s.y = static_cast<float>(y);
    s.background = 20;
    s.backgroundDeviation = 2.5f;
    s.intensity = static_cast<float>(peak);
    s.totalIntensity = static_cast<float>(flux);
    s.fwhm = 4;
    return s;
}

class StarCheckTest : public ::testing::Test {
protected:
    // A steady star at (100, 100) with a little seeing, once a second.
    void Settle() {
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(check.Judge(Star(100 + 0.5 * (i % 2), 100), t, 15), StarVerdict::kAccepted);
            t += 1;
        }
    }
    GuidingSafetyLimits limits;
    StarCheck check{limits};
    double t = 0;
};

TEST_F(StarCheckTest, NoisePeaksFaintReadingsAndCloudsAreRejected) {
    Settle();
    EXPECT_EQ(check.Judge(Star(300, 50), t, 15), StarVerdict::kJumped);
    EXPECT_EQ(check.Judge(Star(100, 100, 5000, 28), t, 15), StarVerdict::kFaint);  // SNR 3.2
    EXPECT_EQ(check.Judge(Star(100, 100, 1500), t, 15), StarVerdict::kFluxOutOfBand);
    EXPECT_EQ(check.Judge(Star(100, 100, 15000), t, 15), StarVerdict::kFluxOutOfBand);
    EXPECT_EQ(check.Judge(StarSample{}, t, 15), StarVerdict::kNoStar);
    EXPECT_TRUE(check.Lost());
    EXPECT_EQ(check.RejectedCount(), 4);  // "no star" is no reading of a star
}

TEST_F(StarCheckTest, CommandedMotionExplainsAJumpAndALostStarComesBackWithinTheLockRadius) {
    Settle();
    EXPECT_EQ(check.Judge(Star(112, 100), t, 15), StarVerdict::kJumped);
    check.AddCommandedMotion(10);
    EXPECT_EQ(check.Judge(Star(112, 100), t + 0.5, 15), StarVerdict::kAccepted);
    // Clouds for a minute; the star comes back 13 px away (within the lock radius), but not
    // 40 px away.
    for (int i = 0; i < 60; ++i) {
        check.Judge(Star(112, 100, 100, 21), t + 1 + i, 15);
    }
    EXPECT_TRUE(check.Lost());
    EXPECT_NEAR(check.LostSeconds(t + 61), 60.5, 1e-9);
    EXPECT_EQ(check.Judge(Star(152, 100), t + 61, 15), StarVerdict::kJumped);
    EXPECT_EQ(check.Judge(Star(125, 100), t + 61, 15), StarVerdict::kAccepted);
    EXPECT_FALSE(check.Lost());
}

// The guard against an axis whose pulses move the star the wrong way (error e, correction
// aggression * e; the star then moves by `response` times the correction).
int CorrectionsUntilTrip(double response, double noisePx, int steps, std::uint32_t seed,
                         double* errorAtTrip) {
    GuidingSafetyLimits limits;
    RunawayGuard guard(limits);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noisePx);
    double trueError = 1.0;
    for (int k = 0; k < steps; ++k) {
        const double measured = trueError + noise(random);
        if (guard.Observe(measured, noise(random), 3.0)) {
            *errorAtTrip = trueError;
            return k;
        }
        const double correction = 0.7 * measured;
        const double sent = std::fabs(correction) < 0.4 ? 0.0 : correction;  // MinMove
        guard.Corrected(sent, 0.0);
        trueError -= response * sent;
    }
    return -1;
}

TEST(RunawayGuardTest, TripsOnAReversedAxisSoonAndNeverOnACorrectOne) {
    double errorAtTrip = 0;
    const int reversed = CorrectionsUntilTrip(-1.0, 0.5, 100, 3, &errorAtTrip);
    ASSERT_GE(reversed, 0);
    EXPECT_LE(reversed, 6);
    EXPECT_LT(errorAtTrip, 15.0);  // pixels: a few star widths
    // A calibration 110 degrees off pushes partly the wrong way too.
    EXPECT_GE(CorrectionsUntilTrip(std::cos(110 * kPi / 180), 0.5, 100, 3, &errorAtTrip), 0);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        EXPECT_EQ(CorrectionsUntilTrip(1.0, 1.0, 2000, seed, &errorAtTrip), -1) << seed;
        EXPECT_EQ(CorrectionsUntilTrip(0.6, 1.0, 2000, seed, &errorAtTrip), -1) << seed;
    }
}

}  // namespace
}  // namespace corvale::test
