#pragma once

#include <cstdint>

#include "simulator/sim_random.h"

namespace corvale::sim {

// Image motion of the atmosphere along the two image axes, arc-seconds.
struct SimSeeingOffset {
    double x = 0;
    double y = 0;
};

// Seeing as the star's wander in time: on each axis a Gaussian process with the given RMS that
// forgets itself with the given correlation time, sampled every kStepMs. An exposure much
// shorter than the correlation time freezes the star; a long one sees it averaged. Step n
// always has the same value for a seed, whatever was asked before. Not thread-safe.
class SimSeeing {
public:
    static constexpr std::int64_t kStepMs = 5;

    SimSeeing(double rmsArcsec, double correlationSeconds, std::uint64_t seed);

    // The offset during step `step` (from the start of the run, 0 and up). Cheapest when
    // steps are asked in increasing order; going back replays the sequence from the start.
    SimSeeingOffset At(std::int64_t step);

private:
    void Restart();
    void Advance();

    double rms_ = 0;
    double decay_ = 0;  // share of the offset kept from one step to the next
    double kick_ = 0;   // RMS of the fresh motion of one step
    std::uint64_t seed_ = 0;
    SimRandom random_;
    std::int64_t step_ = 0;
    SimSeeingOffset value_;
};

}  // namespace corvale::sim
