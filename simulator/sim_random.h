#pragma once

#include <cstdint>
#include <random>

namespace corvale::sim {

// The simulator's random numbers: a seeded 64-bit Mersenne twister with its own uniform and
// normal (polar method) draws, so a seed gives the same run with any standard library.
class SimRandom {
public:
    explicit SimRandom(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t Bits() { return engine_(); }
    // Uniform in [0, 1).
    double Uniform();
    // Uniform integer in [0, bound); 0 for a bound of 0.
    std::uint64_t Below(std::uint64_t bound);
    double Normal();

private:
    std::mt19937_64 engine_;
    bool hasSpare_ = false;
    double spare_ = 0;
};

}  // namespace corvale::sim
