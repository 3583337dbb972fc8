/*
 * Estimates one measurement's scatter from blocks of time-stamped values. Add collects samples
 * into a block, and CloseBlock fits a straight line to it and stores the residual variance
 * together with a correlation-inflated "white" variance. Variance and WhiteVariance return the
 * median over the kept blocks.
 */
#include "corvale/guiding/seeing_estimate.h"

#include <algorithm>
#include <cmath>

namespace corvale {

namespace {

// Strongly correlated residuals of a short block say more about the fit than the seeing.
constexpr double kMostCorrelation = 0.9;

}  // namespace

// A block needs at least 4 samples, so the n - 2 divisor stays positive, and at least one block is
// kept.
SeeingEstimate::SeeingEstimate(double blockSeconds, int blockMinSamples, std::size_t blocksKept)
    : blockSeconds_(blockSeconds),
      blockMinSamples_(std::max(blockMinSamples, 4)),
      blocksKept_(std::max<std::size_t>(blocksKept, 1)) {}

void SeeingEstimate::Reset() {
    block_.clear();
    blockVariances_.clear();
    blockWhiteVariances_.clear();
}

void SeeingEstimate::Add(double time, double value) {
    if (!std::isfinite(time) || !std::isfinite(value)) {
        return;
    }
    // Time running backwards, or a gap longer than blockSeconds, drops the partial block.
    if (!block_.empty() &&
        (time < block_.back().time || time - block_.back().time > blockSeconds_)) {
        block_.clear();
    }
    block_.push_back(Sample{time, value});
    // A block closes once it spans blockSeconds and holds blockMinSamples samples.
    if (time - block_.front().time >= blockSeconds_ &&
        static_cast<int>(block_.size()) >= blockMinSamples_) {
        CloseBlock();
    }
}

void SeeingEstimate::CloseBlock() {
    const double n = static_cast<double>(block_.size());
    double meanT = 0;
    double meanV = 0;
    for (const Sample& s : block_) {
        meanT += s.time;
        meanV += s.value;
    }
    meanT /= n;
    meanV /= n;
    double stt = 0;
    double stv = 0;
    for (const Sample& s : block_) {
        stt += (s.time - meanT) * (s.time - meanT);
        stv += (s.time - meanT) * (s.value - meanV);
    }
    const double slope = stt > 0 ? stv / stt : 0.0;
    double sse = 0;
    double lagged = 0;
    double previous = 0;
    for (std::size_t i = 0; i < block_.size(); ++i) {
        const Sample& s = block_[i];
        const double residual = s.value - meanV - slope * (s.time - meanT);
        sse += residual * residual;
        if (i > 0) {
            lagged += residual * previous;
        }
        previous = residual;
    }
    block_.clear();
    // Divided by n - 2 because the line fit uses two parameters.
    const double variance = sse / (n - 2.0);
    // A short block's residual correlation comes out low by about (1 + 4r) / n.
    const double measured = sse > 0 ? lagged / sse : 0.0;
    // The corrected lag-one correlation is clamped to [0, 0.9]; the inflation (1 + r) / (1 - r) is
    // 3 at r 0.5 and 19 at the cap.
    const double r = std::clamp(measured + (1.0 + 4.0 * measured) / n, 0.0, kMostCorrelation);
    blockVariances_.push_back(variance);
    blockWhiteVariances_.push_back(variance * (1.0 + r) / (1.0 - r));
    // The oldest block is dropped from both lists together, keeping them the same length.
    if (blockVariances_.size() > blocksKept_) {
        blockVariances_.erase(blockVariances_.begin());
        blockWhiteVariances_.erase(blockWhiteVariances_.begin());
    }
}

// Takes the values by copy, since nth_element reorders them. An empty list gives 0; for an even
// count the upper middle is used, index 2 of 4.
double SeeingEstimate::Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double SeeingEstimate::WhiteVariance() const {
    return Median(blockWhiteVariances_);
}

double SeeingEstimate::Variance() const {
    return Median(blockVariances_);
}

}  // namespace corvale
