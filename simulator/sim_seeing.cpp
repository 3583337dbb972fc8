/*
 * Seeing offsets as an autoregressive walk on each axis, replayed from the seed so that every
 * step's value is fixed.
 */
#include "simulator/sim_seeing.h"

#include <algorithm>
#include <cmath>

namespace corvale::sim {

SimSeeing::SimSeeing(double rmsArcsec, double correlationSeconds, std::uint64_t seed)
    : rms_(std::max(0.0, rmsArcsec)), seed_(seed), random_(seed) {
    const double stepSeconds = static_cast<double>(kStepMs) / 1000.0;
    // With 5 ms steps and a correlation time of 0.05 s, decay is exp(-0.1), about 0.905, and kick
    // is about 0.425 times rms, keeping the spread at rms. A correlation time of zero or below
    // makes every step independent.
    decay_ = correlationSeconds > 0 ? std::exp(-stepSeconds / correlationSeconds) : 0.0;
    kick_ = rms_ * std::sqrt(1 - decay_ * decay_);
    Restart();
}

void SimSeeing::Restart() {
    random_ = SimRandom(seed_);
    step_ = 0;
    // Step 0 is drawn at the full RMS, so the walk starts with its settled spread.
    value_.x = rms_ * random_.Normal();
    value_.y = rms_ * random_.Normal();
}

void SimSeeing::Advance() {
    value_.x = decay_ * value_.x + kick_ * random_.Normal();
    value_.y = decay_ * value_.y + kick_ * random_.Normal();
    ++step_;
}

SimSeeingOffset SimSeeing::At(std::int64_t step) {
    // Negative steps read as step 0.
    step = std::max<std::int64_t>(0, step);
    if (step < step_) {
        Restart();
    }
    while (step_ < step) {
        Advance();
    }
    return value_;
}

}  // namespace corvale::sim
