/*
 * PeriodicFit stores up to 1000 pairs of time and rate, where each rate is the change in value
 * divided by the time since the previous accepted sample. Mean is cached and recomputed only after
 * a change. Fit projects the rates, less the mean, onto a sine and a cosine of the known period,
 * and Predict combines the mean, amplitude and phase. Everything is disabled while the period is
 * below 1 s.
 */
#include "corvale/guiding/periodic_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvale {

PeriodicFit::PeriodicFit(double periodSeconds) : times_(kCapacity), rates_(kCapacity) {
    SetPeriod(periodSeconds);
}

void PeriodicFit::SetPeriod(double periodSeconds) {
    // A non-finite period becomes 0, which keeps the fit disabled. The spacing is 2% of the
    // period; for example, a 480 s period needs samples 9.6 s apart.
    period_ = std::isfinite(periodSeconds) ? periodSeconds : 0.0;
    minSpacing_ = 0.02 * period_;
    dirty_ = true;
}

bool PeriodicFit::AddSample(double t, double value) {
    if (count_ == 0) {
        firstTime_ = t;
        lastValue_ = value;
        // The first sample stores a rate of 0 at time 0, and that rate is counted in the mean like
        // any other.
        times_[static_cast<std::size_t>(writeIndex_)] = 0.0;
        rates_[static_cast<std::size_t>(writeIndex_)] = 0.0;
    } else {
        const double tau = t - firstTime_;
        const int previous = (writeIndex_ + kCapacity - 1) % kCapacity;
        const double d = tau - times_[static_cast<std::size_t>(previous)];
        // A sample at the same time (a period of 0 gives no spacing) would divide by zero.
        if (d < minSpacing_ || !(d > 0.0)) {
            return false;
        }
        times_[static_cast<std::size_t>(writeIndex_)] = tau;
        // For example, a value going from 10 to 13 over 10 s stores a rate of 0.3.
        rates_[static_cast<std::size_t>(writeIndex_)] = (value - lastValue_) / d;
        lastValue_ = value;
    }
    writeIndex_ = (writeIndex_ + 1) % kCapacity;
    count_ = std::min(count_ + 1, kCapacity);
    dirty_ = true;
    return true;
}

double PeriodicFit::Mean() {
    if (dirty_) {
        dirty_ = false;
        mean_ = 0.0;
        if (count_ >= kMinSamplesForMean && Enabled()) {
            double sum = 0.0;
            // Slots are summed in storage order, not time order, which a mean does not need.
            for (int i = 0; i < count_; ++i) {
                sum += rates_[static_cast<std::size_t>(i)];
            }
            mean_ = sum / count_;
        }
    }
    return mean_;
}

void PeriodicFit::Fit() {
    if (count_ < 2 || !Enabled()) {
        amplitude_ = 0.0;
        phase_ = 0.0;
        return;
    }
    const double omega = 2.0 * std::numbers::pi / period_;
    const double mean = Mean();
    double s = 0.0;
    double c = 0.0;
    for (int i = 0; i < count_; ++i) {
        const double tau = times_[static_cast<std::size_t>(i)];
        const double r = rates_[static_cast<std::size_t>(i)] - mean;
        s += std::sin(omega * tau) * r;
        c += std::cos(omega * tau) * r;
    }
    s /= count_;
    c /= count_;
    // For rates A·cos(ωτ − φ) spread evenly over whole periods, the averages come to s ≈ (A/2)·sin
    // φ and c ≈ (A/2)·cos φ. Doubling the magnitude therefore gives back A, and atan2 gives back
    // φ, the form Predict uses.
    amplitude_ = 2.0 * std::sqrt(s * s + c * c);
    phase_ = std::atan2(s, c);
}

double PeriodicFit::Predict(double t) {
    if (count_ < kMinSamplesForPrediction || !Enabled()) {
        return 0.0;
    }
    const double omega = 2.0 * std::numbers::pi / period_;
    // t is shifted by firstTime_ so that it shares the origin of the stored times.
    return Mean() + amplitude_ * std::cos(omega * (t - firstTime_) - phase_);
}

void PeriodicFit::Reset() {
    // The period, amplitude and phase are kept; the next AddSample sets a new time origin.
    count_ = 0;
    writeIndex_ = 0;
    dirty_ = true;
}

}  // namespace corvale
