/*
 * Keeps a count, sums and sums of squares for each axis, so the RMS about zero and about the mean
 * can both be found at any time without storing the samples.
 */
#include "corvale/headless/rms_accumulator.h"

#include <algorithm>
#include <cmath>

namespace corvale {

// Each sample adds one to the count, and adds its values and their squares to the sums.
void RmsAccumulator::Add(double ew, double ns) {
    ++count_;
    sumEw_ += ew;
    sumNs_ += ns;
    sumSqEw_ += ew * ew;
    sumSqNs_ += ns * ns;
}

// Each figure is the square root of the mean of the squares. For example, samples (3,4) and (-3,0)
// give E/W sqrt(18/2)=3, N/S sqrt(16/2)≈2.83 and total sqrt(34/2)≈4.12. With no samples, every
// figure is zero.
AxisRms RmsAccumulator::AboutZero() const {
    AxisRms rms;
    rms.samples = count_;
    if (count_ == 0) {
        return rms;
    }
    const auto n = static_cast<double>(count_);
    rms.ew = std::sqrt(sumSqEw_ / n);
    rms.ns = std::sqrt(sumSqNs_ / n);
    rms.total = std::sqrt((sumSqEw_ + sumSqNs_) / n);
    return rms;
}

// The variance is the mean of the squares minus the square of the mean, clamped at 0 because
// rounding can make it slightly negative. For example, E/W values 1 and 3 give mean 2, mean square
// 5, variance 1 and RMS 1.
AxisRms RmsAccumulator::AboutMean() const {
    AxisRms rms;
    rms.samples = count_;
    if (count_ == 0) {
        return rms;
    }
    const auto n = static_cast<double>(count_);
    const double meanEw = sumEw_ / n;
    const double meanNs = sumNs_ / n;
    const double varEw = std::max(0.0, sumSqEw_ / n - meanEw * meanEw);
    const double varNs = std::max(0.0, sumSqNs_ / n - meanNs * meanNs);
    rms.ew = std::sqrt(varEw);
    rms.ns = std::sqrt(varNs);
    rms.total = std::sqrt(varEw + varNs);
    return rms;
}

}  // namespace corvale
