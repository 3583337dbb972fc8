#pragma once

#include <vector>

namespace corvale {

// A straight-line fit over a time window: samples go into a ring of window x 10 entries, at
// least 0.1 s apart; the fit uses those within the window of the newest.
class LineFit {
public:
    static constexpr double kMinSpacing = 0.1;  // seconds

    explicit LineFit(double windowSeconds = 120.0);

    // Times in seconds; a sample closer than kMinSpacing to the last accepted one is dropped.
    // Returns whether it was kept.
    bool Add(double time, double value);

    // Least-squares fit of the samples in the window; with fewer than two, slope 0 and the
    // oldest such value as intercept (0 when empty). Time 0 is the first sample.
    void Fit();
    double Slope() const { return slope_; }
    double Intercept() const { return intercept_; }

    void Reset();
    int Count() const { return count_; }
    double Window() const { return window_; }

private:
    struct Sample {
        double time = 0;  // relative to the first sample
        double value = 0;
    };

    double window_;
    std::vector<Sample> ring_;
    int count_ = 0;
    int writeIndex_ = 0;
    bool dirty_ = true;
    double firstTime_ = 0;
    double lastTime_ = 0;
    double slope_ = 0;
    double intercept_ = 0;
};

// The drift pair: "X" (E/W) and "Y" (N/S).
struct DriftFit {
    LineFit X{120.0};
    LineFit Y{120.0};

    void Reset() {
        X.Reset();
        Y.Reset();
    }
    void Fit() {
        X.Fit();
        Y.Fit();
    }
    // Length and angle (radians) of the slope vector.
    double Rate() const;
    double Angle() const;
};

}  // namespace corvale
