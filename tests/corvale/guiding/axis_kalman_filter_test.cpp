#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "corvale/guiding/axis_kalman_filter.h"
#include "corvale/guiding/seeing_estimate.h"

namespace corvale {
namespace {

bool Finite(const AxisKalmanFilter& f) {
    return std::isfinite(f.Position()) && std::isfinite(f.Rate()) &&
           std::isfinite(f.PositionVariance()) && std::isfinite(f.RateVariance()) &&
           f.PositionVariance() >= 0 && f.RateVariance() >= 0;
}

TEST(AxisKalmanFilterTest, FollowsADriftingPositionThroughSeeing) {
    std::mt19937 random(3);
    std::normal_distribution<double> seeing(0.0, 1.0);
    AxisKalmanFilter filter;
    const double dt = 0.1;
    const double rate = 0.05;  // 3"/min
    double worst = 0;
    for (int i = 0; i <= 1800; ++i) {
        const double t = 100.0 + i * dt;
        const double truth = 4.0 + rate * (t - 100.0);
        filter.Update(t, truth + seeing(random), 1.0);
        if (i >= 600) {
            worst = std::max(worst, std::fabs(filter.Position() - truth));
        }
    }
    EXPECT_NEAR(filter.Rate(), rate, 0.02);
    // A tenth of the seeing, where one frame alone is off by a whole seeing.
    EXPECT_LT(std::sqrt(filter.PositionVariance()), 0.2);
    EXPECT_LT(worst, 4.0 * std::sqrt(filter.PositionVariance()));
}

// On a sky that follows the filter's own model, its variance is the variance of its error,
// and both match the steady state of the continuous filter, sqrt(2) q^1/4 (R dt)^3/4.
TEST(AxisKalmanFilterTest, VarianceMatchesItsErrorsAndTheory) {
    AxisKalmanSettings settings;
    settings.rateNoise = 1e-3;
    settings.positionNoise = 0;
    settings.gateSigmas = 100;
    const double dt = 0.1;
    const double r = 0.5;
    std::mt19937 random(11);
    std::normal_distribution<double> unit(0.0, 1.0);
    double normalisedSum = 0;
    double varianceSum = 0;
    int counted = 0;
    for (int run = 0; run < 20; ++run) {
        AxisKalmanFilter filter(settings);
        double position = 0;
        double rate = 0.02 * unit(random);
        for (int i = 0; i < 3000; ++i) {
            // Exact discrete white-acceleration step.
            const double a = unit(random);
            const double b = unit(random);
            const double q = settings.rateNoise;
            const double dv = std::sqrt(q * dt) * a;
            const double dp = rate * dt + std::sqrt(q * dt * dt * dt / 12.0) * b + dv * dt / 2.0;
            position += dp;
            rate += dv;
            filter.Update(i * dt, position + std::sqrt(r) * unit(random), r);
            if (i >= 1000) {
                const double error = filter.Position() - position;
                normalisedSum += error * error / filter.PositionVariance();
                varianceSum += filter.PositionVariance();
                ++counted;
            }
        }
    }
    EXPECT_NEAR(normalisedSum / counted, 1.0, 0.15);
    const double theory =
        std::sqrt(2.0) * std::pow(settings.rateNoise, 0.25) * std::pow(r * dt, 0.75);
    EXPECT_NEAR(varianceSum / counted, theory, 0.25 * theory);
}

// A commanded move that the star made is no surprise: no outlier, no restart, the estimate
// is where the star went at once.
TEST(AxisKalmanFilterTest, AccountsForACommandedMove) {
    std::mt19937 random(5);
    std::normal_distribution<double> seeing(0.0, 0.3);
    auto converged = [&] {
        AxisKalmanFilter filter;
        for (int i = 0; i < 300; ++i) {
            filter.Update(i * 0.1, 3.0 + seeing(random), 0.09);
        }
        return filter;
    };
    AxisKalmanFilter told = converged();
    told.Shift(-3.0, 0.01);
    EXPECT_NEAR(told.Position(), 0.0, 0.1);
    for (int i = 300; i < 310; ++i) {
        EXPECT_EQ(told.Update(i * 0.1, seeing(random), 0.09), AxisUpdate::kAccepted);
    }
    EXPECT_NEAR(told.Position(), 0.0, 0.15);
    EXPECT_NEAR(told.Rate(), 0.0, 0.05);

    // Not told, the same move looks like a jump: refused a few times, then taken as real.
    AxisKalmanFilter untold = converged();
    EXPECT_EQ(untold.Update(30.0, 0.0, 0.09), AxisUpdate::kRejected);
    EXPECT_NEAR(untold.Position(), 3.0, 0.15);
    AxisUpdate last = AxisUpdate::kRejected;
    for (int i = 1; i < 5; ++i) {
        last = untold.Update(30.0 + i * 0.1, 0.0, 0.09);
    }
    EXPECT_EQ(last, AxisUpdate::kStarted);
    EXPECT_NEAR(untold.Position(), 0.0, 1e-9);
}

TEST(AxisKalmanFilterTest, ForgettingThePositionKeepsTheRate) {
    AxisKalmanFilter filter;
    for (int i = 0; i < 600; ++i) {
        filter.Update(i * 0.1, 0.1 * i * 0.1, 0.01);
    }
    ASSERT_NEAR(filter.Rate(), 0.1, 0.01);
    filter.ForgetPosition();
    EXPECT_GT(filter.ForecastAt(61.0).variance, 1e6);  // no correction on an unknown position
    EXPECT_EQ(filter.Update(61.0, -8.0, 0.01), AxisUpdate::kStarted);
    EXPECT_NEAR(filter.Position(), -8.0, 1e-9);
    EXPECT_NEAR(filter.Rate(), 0.1, 0.01);
    EXPECT_NEAR(filter.ForecastAt(62.0).position, -7.9, 0.02);
    EXPECT_EQ(filter.Time(), 61.0);  // a forecast changes nothing
}

// Inputs that must leave a usable state: no scatter at all, long gaps, repeated or earlier
// times, and values that are no numbers.
TEST(AxisKalmanFilterTest, StaysFiniteOnDegenerateInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double time;
        double value;
        double variance;
    };
    const Case cases[] = {
        {"zero variance", 1.0, 2.0, 0.0},      {"zero variance again", 1.1, 2.0, 0.0},
        {"negative variance", 1.2, 2.0, -1.0}, {"same time", 1.2, 2.1, 0.0},
        {"earlier time", 0.5, 2.0, 0.0},       {"gap of a night", 40000.0, 2.0, 0.0},
        {"NaN value", 40000.1, nan, 1.0},      {"infinite value", 40000.2, inf, 1.0},
        {"NaN variance", 40000.3, 2.0, nan},   {"NaN time", nan, 2.0, 1.0},
        {"after all that", 40000.4, 2.0, 1.0},
    };
    AxisKalmanFilter filter;
    for (const Case& c : cases) {
        filter.Update(c.time, c.value, c.variance);
        filter.Shift(c.value, c.variance);
        filter.Shift(-c.value, 0);
        EXPECT_TRUE(Finite(filter)) << c.name;
        EXPECT_TRUE(std::isfinite(filter.ForecastAt(c.time + 10).position)) << c.name;
    }
    EXPECT_NEAR(filter.Position(), 2.0, 1e-6);
    // Frames lost for minutes: the position is still an estimate, but a poor one.
    AxisKalmanFilter gap;
    gap.Update(0, 1.0, 1.0);
    gap.Update(0.1, 1.0, 1.0);
    const double before = gap.PositionVariance();
    gap.Predict(300.0);
    EXPECT_TRUE(Finite(gap));
    EXPECT_GT(gap.PositionVariance(), 100 * before);
}

TEST(SeeingEstimateTest, MeasuresTheScatterAboutASlowCourse) {
    std::mt19937 random(2);
    std::normal_distribution<double> unit(0.0, 1.0);
    SeeingEstimate white;
    SeeingEstimate correlated;
    EXPECT_FALSE(white.Known());
    double ar = 0;
    const double rho = 0.6;
    for (int i = 0; i < 1200; ++i) {
        const double t = i * 0.1;
        const double course = 0.05 * t + 5.0 * std::sin(t * 2.0 * 3.14159 / 480.0);
        white.Add(t, course + 0.7 * unit(random));
        ar = rho * ar + std::sqrt(1 - rho * rho) * 0.7 * unit(random);
        correlated.Add(t, course + ar);
    }
    ASSERT_TRUE(white.Known());
    EXPECT_NEAR(white.Variance(), 0.49, 0.08);
    EXPECT_NEAR(white.WhiteVariance(), 0.49, 0.1);
    EXPECT_NEAR(correlated.Variance(), 0.49, 0.15);
    // Low-frequency power of the correlated seeing: (1 + rho) / (1 - rho) = 4 times.
    EXPECT_NEAR(correlated.WhiteVariance(), 4.0 * 0.49, 0.5);
}

TEST(SeeingEstimateTest, AGapIsNoPartOfABlock) {
    SeeingEstimate estimate(4.0, 8);
    for (int i = 0; i < 30; ++i) {
        estimate.Add(i * 0.1, 0.0);
    }
    // Frames lost for a minute, and the star comes back elsewhere: no jump enters a block.
    for (int i = 0; i < 45; ++i) {
        estimate.Add(63.0 + i * 0.1, 50.0 + (i % 2 == 0 ? 0.1 : -0.1));
    }
    ASSERT_TRUE(estimate.Known());
    EXPECT_NEAR(estimate.Variance(), 0.01, 0.002);
}

}  // namespace
}  // namespace corvale
