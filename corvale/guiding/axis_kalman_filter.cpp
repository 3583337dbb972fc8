/*
 * Tracks one axis as a position and drift rate with the 2x2 covariance p00_, p01_, p11_. Update
 * first advances the state to the measurement time with Predict. It then does one of four things:
 * starts the position when none is known, drops an outlier beyond the gate, restarts after a run
 * of outliers, or corrects both parts of the state and passes the innovation to WatchBias.
 * ForgetPosition and restarts keep the rate and its variance; only the first Start after
 * construction or Reset sets them from the settings. ForecastAt predicts a copy, so looking ahead
 * never moves time_.
 */
#include "corvale/guiding/axis_kalman_filter.h"

#include <algorithm>
#include <cmath>

namespace corvale {

namespace {

// A measurement of no scatter at all still leaves the filter a denominator.
constexpr double kLeastVariance = 1e-8;
// What an unknown position is worth in a forecast: no dead band lets it through.
constexpr double kUnknownVariance = 1e12;

// NaN and infinite variances also become kLeastVariance, so 0 and NaN both give 1e-8.
double UsableVariance(double variance) {
    return std::isfinite(variance) ? std::max(variance, kLeastVariance) : kLeastVariance;
}

}  // namespace

AxisKalmanFilter::AxisKalmanFilter(const AxisKalmanSettings& settings) : settings_(settings) {}

void AxisKalmanFilter::Reset() {
    *this = AxisKalmanFilter(settings_);
}

// started_ stays true, so the next Update's Start keeps rate_ and p11_; time_ is untouched.
void AxisKalmanFilter::ForgetPosition() {
    positionKnown_ = false;
    rejectsInRow_ = 0;
    recentInnovations_.clear();
    recentSum_ = 0;
}

// A restart keeps the rate estimate but zeroes its correlation with the new position, and time_
// never moves back.
void AxisKalmanFilter::Start(double time, double position, double variance) {
    if (!started_) {
        rate_ = 0;
        p11_ = settings_.initialRateSigma * settings_.initialRateSigma;
    }
    started_ = true;
    positionKnown_ = true;
    rejectsInRow_ = 0;
    recentInnovations_.clear();
    recentSum_ = 0;
    time_ = std::max(time, time_);
    position_ = position;
    p00_ = variance;
    p01_ = 0;
}

void AxisKalmanFilter::Predict(double time) {
    // An equal or earlier time does nothing, so predicting twice to one time is harmless.
    if (!started_ || !std::isfinite(time) || time <= time_) {
        return;
    }
    const double dt = time - time_;
    const double q = settings_.rateNoise;
    time_ = time;
    // Without a position, only the rate's uncertainty grows. Order matters: p00_ reads the old
    // p01_ and p11_, and p01_ reads the old p11_. E.g. dt = 2, q = 1e-4: p11_ gains 2e-4 and p01_
    // gains 2·p11_ + 2e-4.
    if (positionKnown_) {
        // F P F' + Q of a white-acceleration model over dt.
        position_ += rate_ * dt;
        p00_ += 2.0 * dt * p01_ + dt * dt * p11_ + q * dt * dt * dt / 3.0 +
                settings_.positionNoise * dt;
        p01_ += dt * p11_ + q * dt * dt / 2.0;
    }
    p11_ += q * dt;
}

AxisUpdate AxisKalmanFilter::Update(double time, double position, double variance) {
    // A non-finite time or position is dropped before any state changes and does not count toward
    // a restart.
    if (!std::isfinite(position) || !std::isfinite(time)) {
        return AxisUpdate::kRejected;
    }
    const double r = UsableVariance(variance);
    // Predict runs first so that an already known rate has its variance grown to this time before
    // the position starts again.
    if (!started_ || !positionKnown_) {
        Predict(time);
        Start(time, position, r);
        return AxisUpdate::kStarted;
    }
    Predict(time);
    const double innovation = position - position_;
    const double s = p00_ + r;
    const double gate = settings_.gateSigmas;
    // The squared test avoids a square root: with 5 sigmas and s = 0.04, an innovation beyond 1.0
    // arcsec is an outlier.
    if (innovation * innovation > gate * gate * s) {
        // The rejected value is not used, although Predict has already advanced the state; the
        // restartAfterRejects-th rejection in a row restarts at it.
        if (++rejectsInRow_ < settings_.restartAfterRejects) {
            return AxisUpdate::kRejected;
        }
        Start(time, position, r);
        return AxisUpdate::kStarted;
    }
    rejectsInRow_ = 0;
    const double k0 = p00_ / s;
    const double k1 = p01_ / s;
    position_ += k0 * innovation;
    rate_ += k1 * innovation;
    // Joseph form: stays symmetric and positive however small the variances get.
    const double a = 1.0 - k0;
    // The new covariance goes into locals because all three lines need the old p00_, p01_ and
    // p11_.
    const double p00 = a * a * p00_ + r * k0 * k0;
    const double p01 = a * (p01_ - k1 * p00_) + r * k0 * k1;
    const double p11 = k1 * k1 * p00_ - 2.0 * k1 * p01_ + p11_ + r * k1 * k1;
    p00_ = p00;
    p01_ = p01;
    p11_ = p11;
    WatchBias(innovation, s);
    return AxisUpdate::kAccepted;
}

// Under the model each normalised innovation has unit variance, so a sum of n has standard
// deviation sqrt(n): with window 10 and 4 sigmas the trigger is |sum| > 12.65. The jump is the
// window's mean innovation in arcsec. Adding its square to p00_ lets the next updates follow the
// jump, and clearing the window keeps one jump from firing twice. A window of 0 or less turns the
// check off.
void AxisKalmanFilter::WatchBias(double innovation, double s) {
    const std::size_t window = static_cast<std::size_t>(std::max(settings_.biasWindow, 0));
    if (window == 0) {
        return;
    }
    const double normalised = innovation / std::sqrt(s);
    recentInnovations_.push_back(normalised);
    recentSum_ += normalised;
    if (recentInnovations_.size() > window) {
        recentSum_ -= recentInnovations_.front();
        recentInnovations_.pop_front();
    }
    if (recentInnovations_.size() < window) {
        return;
    }
    const double n = static_cast<double>(window);
    if (std::fabs(recentSum_) > settings_.biasSigmas * std::sqrt(n)) {
        const double jump = recentSum_ / n * std::sqrt(s);
        p00_ += jump * jump;
        recentInnovations_.clear();
        recentSum_ = 0;
    }
}

// Ignored while no position is known; a non-finite or non-positive variance still moves the
// position but adds no uncertainty.
void AxisKalmanFilter::Shift(double amount, double variance) {
    if (!positionKnown_ || !std::isfinite(amount)) {
        return;
    }
    position_ += amount;
    if (std::isfinite(variance) && variance > 0) {
        p00_ += variance;
    }
}

// Works on a copy, so the const filter is untouched; a time at or before time_ returns the current
// state.
AxisKalmanFilter::Forecast AxisKalmanFilter::ForecastAt(double time) const {
    if (!started_ || !positionKnown_) {
        return Forecast{0.0, kUnknownVariance};
    }
    AxisKalmanFilter ahead = *this;
    ahead.Predict(time);
    return Forecast{ahead.position_, ahead.p00_};
}

}  // namespace corvale
