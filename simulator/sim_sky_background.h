#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "simulator/sim_random.h"

namespace corvale::sim {

// The empty sky of a frame: background level with shot and read noise, quantised to gray levels
// and clipped. Drawing every pixel anew would cost more than the star analysis itself, so a
// pool of noisy pixels is drawn once and every frame row is copied from a random place in it;
// rows of one frame and of successive frames do not repeat in any way the star analysis could
// notice.
class SimSkyBackground {
public:
    // `width` is the longest row that will be asked for.
    SimSkyBackground(int width, double level, double readNoise, bool photonNoise, double saturation,
                     SimRandom& random);

    // Fills `height` rows of `width` pixels (packed, top-down).
    void Fill(std::span<std::uint8_t> gray, int width, int height, SimRandom& random) const;

    // The pool's mean and standard deviation, gray levels.
    double Mean() const { return mean_; }
    double Deviation() const { return deviation_; }

private:
    std::vector<std::uint8_t> pool_;
    double mean_ = 0;
    double deviation_ = 0;
};

}  // namespace corvale::sim
