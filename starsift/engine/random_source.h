#pragma once

#include <cstdint>
#include <random>

namespace starsift {

// Uniform integers 0 ... 32767 and normal deviates for the simulation. One per engine, seeded,
// so that a run is repeatable.
class RandomSource {
public:
    static constexpr int kMax = 32767;

    explicit RandomSource(uint32_t seed = 1) : engine_(seed) {}

    void Seed(uint32_t seed);
    int Next();

    // Polar method with one spare value.
    double Gauss(double mean, double sigma);

private:
    std::minstd_rand engine_;
    bool hasSpare_ = false;
    double spare_ = 0.0;
};

}  // namespace starsift
