#pragma once

#include <cstddef>
#include <vector>

namespace corvale {

// The scatter of a measured position about its slow course, from blocks of a few seconds: a
// straight line is fitted to each block and the residuals give the per-measurement variance.
// Seeing correlated from one frame to the next averages out more slowly than white noise, so
// the variance handed to a filter that assumes white noise is raised by (1 + r) / (1 - r), r
// the residuals' lag-one correlation (the noise power at low frequencies of such a series).
class SeeingEstimate {
public:
    explicit SeeingEstimate(double blockSeconds = 4.0, int blockMinSamples = 8,
                            std::size_t blocksKept = 9);

    void Reset();
    // One measurement (with any commanded moves taken out of it). A gap longer than a block
    // starts a new block.
    void Add(double time, double value);

    // Whether a block has completed yet.
    bool Known() const { return !blockVariances_.empty(); }
    // Median over the kept blocks: the white-noise equivalent variance of one measurement,
    // and the plain variance of one measurement about the slow course.
    double WhiteVariance() const;
    double Variance() const;

private:
    struct Sample {
        double time = 0;
        double value = 0;
    };
    void CloseBlock();
    static double Median(std::vector<double> values);

    double blockSeconds_;
    int blockMinSamples_;
    std::size_t blocksKept_;
    std::vector<Sample> block_;
    std::vector<double> blockVariances_;  // oldest first
    std::vector<double> blockWhiteVariances_;
};

}  // namespace corvale
