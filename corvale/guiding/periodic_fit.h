#pragma once

#include <vector>

namespace corvale {

// A sinusoid of known period fitted to the rate of a series (the accumulated E/W corrections,
// or the star's drift): r(tau) = Mean + Amplitude x cos(omega tau - Phase).
class PeriodicFit {
public:
    static constexpr int kCapacity = 1000;
    static constexpr int kMinSamplesForMean = 8;
    static constexpr int kMinSamplesForPrediction = 50;

    explicit PeriodicFit(double periodSeconds = 0.0);

    // A new period (setup applied); the samples stay.
    void SetPeriod(double periodSeconds);
    double Period() const { return period_; }
    double MinSpacing() const { return minSpacing_; }

    // Adds the value at time t (seconds); the rate against the previous sample is stored.
    // Samples closer than MinSpacing to the previous one, or not after it, are dropped.
    // Returns whether it was kept.
    bool AddSample(double t, double value);

    // Fits amplitude and phase (radians); both 0 with fewer than 2 samples or a period below
    // 1 s.
    void Fit();
    double Amplitude() const { return amplitude_; }
    double Phase() const { return phase_; }
    double Mean();

    // The fitted rate at time t; 0 below kMinSamplesForPrediction samples or a period below 1 s.
    double Predict(double t);

    void Reset();
    int Count() const { return count_; }

private:
    bool Enabled() const { return period_ >= 1.0; }

    double period_ = 0;
    double minSpacing_ = 0;
    std::vector<double> times_;
    std::vector<double> rates_;
    int count_ = 0;
    int writeIndex_ = 0;
    double firstTime_ = 0;
    double lastValue_ = 0;
    double mean_ = 0;
    double amplitude_ = 0;
    double phase_ = 0;
    bool dirty_ = true;
};

}  // namespace corvale
