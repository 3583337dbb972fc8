#pragma once

#include <deque>

namespace corvale {

// How one mount axis is expected to wander, arc-seconds and seconds.
struct AxisKalmanSettings {
    // Spectral density of the random walk of the axis's rate (arcsec^2/s^3). 1e-4 lets the
    // rate wander about 0.1"/s in two minutes, the size of a worm gear's periodic error.
    double rateNoise = 1e-4;
    // Spectral density of random steps of the position itself (arcsec^2/s): wind, stiction.
    double positionNoise = 1e-4;
    // What is known of the rate before any measurement (arcsec/s).
    double initialRateSigma = 0.2;
    // Innovations beyond this many standard deviations are taken for outliers...
    double gateSigmas = 5.0;
    // ...unless this many come in a row: then the star really moved and the position restarts.
    int restartAfterRejects = 5;
    // A jump the model does not know (a gust, a snag, slack taken up) shows as innovations of
    // one sign: when the sum of the last biasWindow normalised innovations lies beyond
    // biasSigmas standard deviations, the position's variance is opened by the jump's size.
    int biasWindow = 10;
    double biasSigmas = 4.0;
};

// What became of one measurement.
enum class AxisUpdate { kStarted, kAccepted, kRejected };

// A Kalman filter of one mount axis with the state (position offset, drift rate): the position
// follows the rate, the rate wanders slowly (white acceleration), and each measurement carries
// the seeing as white noise of a variance the caller measures. Commanded moves shift the
// state. Never takes a non-finite input into its state.
class AxisKalmanFilter {
public:
    explicit AxisKalmanFilter(const AxisKalmanSettings& settings = AxisKalmanSettings{});

    // No state at all: the next measurement starts the filter with an unknown rate.
    void Reset();
    // The position is unknown from now on (the target moved); the rate is kept.
    void ForgetPosition();

    // Advances the state to `time`; earlier times leave it where it is.
    void Predict(double time);
    // A measured position at `time` with the measurement's variance.
    AxisUpdate Update(double time, double position, double variance);
    // The position moved by `amount` (a commanded move), known to within `variance`.
    void Shift(double amount, double variance);

    // The state extrapolated to `time` without changing it: position and its variance.
    struct Forecast {
        double position = 0;
        double variance = 0;
    };
    Forecast ForecastAt(double time) const;

    bool Started() const { return started_; }
    bool PositionKnown() const { return started_ && positionKnown_; }
    double Time() const { return time_; }
    double Position() const { return position_; }
    double Rate() const { return rate_; }
    double PositionVariance() const { return p00_; }
    double RateVariance() const { return p11_; }

private:
    void Start(double time, double position, double variance);
    void WatchBias(double innovation, double s);

    AxisKalmanSettings settings_;
    bool started_ = false;
    bool positionKnown_ = false;
    int rejectsInRow_ = 0;
    std::deque<double> recentInnovations_;  // normalised, newest last
    double recentSum_ = 0;
    double time_ = 0;
    double position_ = 0;
    double rate_ = 0;
    double p00_ = 0;  // covariance of (position, rate)
    double p01_ = 0;
    double p11_ = 0;
};

}  // namespace corvale
