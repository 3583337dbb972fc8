#pragma once

#include <cstdint>

namespace corvale {

// Root mean square of an error along East/West and North/South, arc-seconds.
struct AxisRms {
    double ew = 0;
    double ns = 0;
    double total = 0;  // of the length of the error
    std::int64_t samples = 0;
};

// Sums for the RMS of a two-axis error, about zero (an error against a target) or about the
// mean (the wander of an error with an arbitrary offset).
class RmsAccumulator {
public:
    void Add(double ew, double ns);
    void Clear() { *this = RmsAccumulator{}; }

    AxisRms AboutZero() const;
    AxisRms AboutMean() const;
    std::int64_t Samples() const { return count_; }

private:
    std::int64_t count_ = 0;
    double sumEw_ = 0;
    double sumNs_ = 0;
    double sumSqEw_ = 0;
    double sumSqNs_ = 0;
};

}  // namespace corvale
