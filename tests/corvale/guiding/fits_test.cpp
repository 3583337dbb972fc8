/*
 * Tests LineFit, a ring-buffered least-squares line over timed samples, and DriftFit, which pairs
 * two LineFits on X and Y into a drift rate and direction. It also tests PeriodicFit, which is fed
 * accumulated values, stores the rate between neighbouring samples and fits a sinusoid of a fixed
 * period plus a mean. Every fitter is used in the same order: add samples (each add returns
 * whether the sample was kept), call Fit, then read the results. Reset empties a fitter, and a
 * full ring drops its oldest sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "corvale/guiding/line_fit.h"
#include "corvale/guiding/periodic_fit.h"

namespace corvale {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(LineFitTest, FitsSlopeAndInterceptOfALine) {
    LineFit fit(120);
    for (int i = 0; i < 50; ++i) {
        // Samples are 0.5 s apart and rise by 0.25 × 0.5 = 0.125 each, so the slope is 0.25 per
        // second.
        fit.Add(1000.0 + i * 0.5, 3.0 + 0.25 * i * 0.5);
    }
    fit.Fit();
    EXPECT_NEAR(fit.Slope(), 0.25, 1e-9);
    EXPECT_NEAR(fit.Intercept(), 3.0, 1e-9);  // time 0 is the first sample
}

TEST(LineFitTest, DropsSamplesCloserThanATenthOfASecondOrFromThePast) {
    LineFit fit(120);
    EXPECT_TRUE(fit.Add(10.0, 1));
    // 10.05 is only 0.05 s after 10.0, below the 0.1 s spacing; 9.0 goes back in time. 10.125 is
    // 0.125 s later, so it is kept.
    EXPECT_FALSE(fit.Add(10.05, 100));
    EXPECT_FALSE(fit.Add(9.0, 100));
    EXPECT_TRUE(fit.Add(10.125, 2));
    EXPECT_EQ(fit.Count(), 2);
}

TEST(LineFitTest, FewerThanTwoSamplesGiveAFlatLine) {
    LineFit fit(120);
    fit.Fit();
    EXPECT_EQ(fit.Slope(), 0.0);
    EXPECT_EQ(fit.Intercept(), 0.0);
    fit.Add(5.0, 7.0);
    fit.Fit();
    EXPECT_EQ(fit.Slope(), 0.0);
    EXPECT_EQ(fit.Intercept(), 7.0);
}

TEST(LineFitTest, UsesOnlyTheWindowBeforeTheNewestSample) {
    LineFit fit(10);  // ring of 100
    // A steep line for 20 s, then flat: the window sees only the flat part.
    for (int i = 0; i <= 40; ++i) {
        // The steep part has slope 4 and covers t = 0 to 20. The flat part runs from 20.5 to 35 at
        // 80, so the 10 s before the newest sample (25 to 35) holds only flat samples.
        fit.Add(i * 0.5, i * 0.5 * 4.0);
    }
    for (int i = 1; i <= 30; ++i) {
        fit.Add(20.0 + i * 0.5, 80.0);
    }
    fit.Fit();
    EXPECT_NEAR(fit.Slope(), 0.0, 1e-9);
    EXPECT_NEAR(fit.Intercept(), 80.0, 1e-9);
}

TEST(LineFitTest, RingOverwritesTheOldestAndResetStartsAfresh) {
    LineFit fit(1);  // ring of 10
    for (int i = 0; i < 25; ++i) {
        // 25 samples go into a ring of 10, leaving i = 15 to 24; the value rises 1 per 0.1 s,
        // which gives a slope of 10.
        fit.Add(i * 0.1 + 0.001, i);
    }
    EXPECT_EQ(fit.Count(), 10);
    fit.Fit();
    EXPECT_NEAR(fit.Slope(), 10.0, 1e-6);
    fit.Reset();
    EXPECT_EQ(fit.Count(), 0);
    fit.Add(100.0, 5.0);
    fit.Add(101.0, 6.0);
    fit.Fit();
    // The intercept 5.0 is the value at t = 100, the first sample after Reset.
    EXPECT_NEAR(fit.Slope(), 1.0, 1e-9);
    EXPECT_NEAR(fit.Intercept(), 5.0, 1e-9);
}

TEST(LineFitTest, DriftRateAndAngleOfThePair) {
    DriftFit drift;
    for (int i = 0; i < 10; ++i) {
        drift.X.Add(i, 3.0 * i);
        drift.Y.Add(i, -4.0 * i);
    }
    drift.Fit();
    // Per second X moves 3 and Y moves -4, so the rate is hypot(3, -4) = 5 and the angle is
    // atan2(Y, X).
    EXPECT_NEAR(drift.Rate(), 5.0, 1e-9);
    EXPECT_NEAR(drift.Angle(), std::atan2(-4.0, 3.0), 1e-9);
}

// Feeds the running integral of a sinusoidal rate, as the session feeds accumulated
// corrections, and returns the fit.
PeriodicFit FitIntegratedSinusoid(double period, double amplitude, double phase, double mean,
                                  double step, double duration, double t0 = 5000.0) {
    PeriodicFit fit(period);
    const double w = 2 * kPi / period;
    for (double t = 0; t <= duration + 1e-9; t += step) {
        // Integral of mean + A cos(w t - phase).
        const double value = mean * t + amplitude / w * (std::sin(w * t - phase) + std::sin(phase));
        fit.AddSample(t0 + t, value);
    }
    fit.Fit();
    return fit;
}

TEST(PeriodicFitTest, RecoversAmplitudeAndPhaseOfASinusoid) {
    for (const double phase : {0.0, 1.0, -2.5, 3.0}) {
        PeriodicFit fit = FitIntegratedSinusoid(480.0, 0.13, phase, 0.02, 10.0, 4 * 480.0);
        EXPECT_NEAR(fit.Amplitude(), 0.13, 0.005) << phase;
        // The rate of each interval belongs to its end; half an interval of phase lag.
        const double lag = 2 * kPi / 480.0 * 5.0;
        // remainder wraps the difference into [-π, π], so phase 3.0 plus a lag of about 0.065
        // still compares correctly near ±π.
        EXPECT_NEAR(std::remainder(fit.Phase() - (phase + lag), 2 * kPi), 0.0, 0.02) << phase;
        EXPECT_NEAR(fit.Mean(), 0.02, 0.002) << phase;
    }
}

TEST(PeriodicFitTest, PredictionReproducesTheRate) {
    const double period = 300;
    const double w = 2 * kPi / period;
    PeriodicFit fit = FitIntegratedSinusoid(period, 0.2, 0.7, 0.0, 2.0, 3 * period, 100.0);
    // The fitted model at a later time, against the true rate averaged over one interval.
    for (double t = 950; t < 1250; t += 37) {
        // Samples are 2 s apart, so the fitted rate lags by half an interval, which is 1 s.
        const double truth = 0.2 * std::cos(w * (t - 100.0 - 1.0) - 0.7);
        EXPECT_NEAR(fit.Predict(t), truth, 0.01) << t;
    }
}

TEST(PeriodicFitTest, MinimumSpacingFollowsThePeriod) {
    PeriodicFit fit(480);
    // 9.6 is a fiftieth of the 480 s period.
    EXPECT_NEAR(fit.MinSpacing(), 9.6, 1e-9);
    EXPECT_TRUE(fit.AddSample(0, 0));
    EXPECT_FALSE(fit.AddSample(9.5, 1));
    EXPECT_TRUE(fit.AddSample(9.6, 1));
    EXPECT_EQ(fit.Count(), 2);
}

TEST(PeriodicFitTest, PeriodZeroDisablesFitAndPredictionAndNeverDividesByZero) {
    PeriodicFit fit(0);
    EXPECT_TRUE(fit.AddSample(1.0, 0));
    // A sample at an unchanged time is refused even when the period is 0.
    EXPECT_FALSE(fit.AddSample(1.0, 5));  // same time
    for (int i = 1; i < 100; ++i) {
        fit.AddSample(1.0 + i, std::sin(i * 0.3));
    }
    fit.Fit();
    EXPECT_EQ(fit.Amplitude(), 0.0);
    EXPECT_EQ(fit.Mean(), 0.0);
    EXPECT_EQ(fit.Predict(200.0), 0.0);
}

TEST(PeriodicFitTest, PredictionWaitsForFiftySamplesAndMeanForEight) {
    PeriodicFit fit(100);
    for (int i = 0; i < 7; ++i) {
        fit.AddSample(i * 2.0, i * 1.0);
    }
    EXPECT_EQ(fit.Mean(), 0.0);
    fit.AddSample(14.0, 7.0);
    // The first sample stores rate 0 and the next seven store 1 / 2 = 0.5 each, so the mean of 8
    // is 7 × 0.5 / 8 = 0.4375.
    EXPECT_NEAR(fit.Mean(), 7.0 / 8 * 0.5, 1e-9);  // the first sample stores rate 0
    for (int i = 8; i < 49; ++i) {
        fit.AddSample(i * 2.0, i * 1.0);
    }
    fit.Fit();
    EXPECT_EQ(fit.Count(), 49);
    // With 49 samples there is no prediction; the 50th sample enables it.
    EXPECT_EQ(fit.Predict(200.0), 0.0);
    fit.AddSample(98.0, 49.0);
    fit.Fit();
    EXPECT_NE(fit.Predict(200.0), 0.0);
}

TEST(PeriodicFitTest, ResetForgetsTheSamplesAndTheRingKeepsTheNewest) {
    PeriodicFit fit(50);
    for (int i = 0; i < 1500; ++i) {
        fit.AddSample(i * 1.0, 2.0 * i);
    }
    EXPECT_EQ(fit.Count(), PeriodicFit::kCapacity);
    // 1500 samples overfill the ring, so only rates of 2 remain and the mean is exactly 2.
    EXPECT_NEAR(fit.Mean(), 2.0, 1e-9);  // the first sample's rate 0 is overwritten
    fit.Reset();
    EXPECT_EQ(fit.Count(), 0);
    EXPECT_EQ(fit.Mean(), 0.0);
}

}  // namespace
}  // namespace corvale
