/*
 * LineFit keeps timed samples in a ring whose times are counted from the first sample, and Add
 * refuses any sample that is not at least kMinSpacing after the newest one. Fit recomputes a
 * least-squares line over the samples within the window of the newest, but only when something
 * changed since the last fit. DriftFit pairs two such fits and turns their slopes into a rate and
 * an angle.
 */
#include "corvale/guiding/line_fit.h"

#include <algorithm>
#include <cmath>

#include "platform/numeric_cast.h"

namespace corvale {

LineFit::LineFit(double windowSeconds)
    : window_(windowSeconds),
      ring_(static_cast<std::size_t>(std::max(1, TruncateToInt(windowSeconds * 10.0)))) {}

bool LineFit::Add(double time, double value) {
    if (count_ > 0) {
        const double relative = time - firstTime_;
        // Also drops samples from the past, so the ring stays in time order.
        if (!(relative - lastTime_ >= kMinSpacing)) {
            return false;
        }
        lastTime_ = relative;
    } else {
        firstTime_ = time;
        lastTime_ = 0.0;
    }
    ring_[static_cast<std::size_t>(writeIndex_)] = Sample{lastTime_, value};
    writeIndex_ = (writeIndex_ + 1) % static_cast<int>(ring_.size());
    // Once the ring is full, count stays at capacity and each new sample overwrites the oldest
    // one.
    count_ = std::min(count_ + 1, static_cast<int>(ring_.size()));
    dirty_ = true;
    return true;
}

void LineFit::Fit() {
    if (!dirty_) {
        return;
    }
    dirty_ = false;
    const int capacity = static_cast<int>(ring_.size());
    // For example, with capacity 1200, writeIndex 3 and count 1200, the oldest sample is in slot
    // 3.
    const int oldest = (writeIndex_ - count_ + capacity) % capacity;
    double sumT = 0;
    double sumV = 0;
    int used = 0;
    double firstUsedValue = 0;
    for (int i = 0; i < count_; ++i) {
        const Sample& s = ring_[static_cast<std::size_t>((oldest + i) % capacity)];
        // The cutoff is measured from the newest sample: with a 120 s window and the newest at 300
        // s, samples before 180 s are skipped.
        if (lastTime_ - s.time > window_) {
            continue;
        }
        if (used == 0) {
            firstUsedValue = s.value;
        }
        sumT += s.time;
        sumV += s.value;
        ++used;
    }
    // firstUsedValue stays 0 when no sample falls in the window.
    if (used < 2) {
        slope_ = 0.0;
        intercept_ = firstUsedValue;
        return;
    }
    const double meanT = sumT / used;
    const double meanV = sumV / used;
    double cov = 0;
    double var = 0;
    for (int i = 0; i < count_; ++i) {
        const Sample& s = ring_[static_cast<std::size_t>((oldest + i) % capacity)];
        if (lastTime_ - s.time > window_) {
            continue;
        }
        cov += (s.time - meanT) * (s.value - meanV);
        var += (s.time - meanT) * (s.time - meanT);
    }
    slope_ = var > 0.0 ? cov / var : 0.0;
    // The intercept is the value at time 0, which is the first sample ever added and not the start
    // of the window.
    intercept_ = meanV - slope_ * meanT;
}

void LineFit::Reset() {
    count_ = 0;
    writeIndex_ = 0;
    dirty_ = true;
    slope_ = 0.0;
    intercept_ = 0.0;
}

double DriftFit::Rate() const {
    return std::hypot(X.Slope(), Y.Slope());
}

double DriftFit::Angle() const {
    return std::atan2(Y.Slope(), X.Slope());
}

}  // namespace corvale
