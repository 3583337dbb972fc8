#pragma once

#include <cstdint>

namespace corvale::sim {

// An independent random stream for one purpose (seeing, noise of one exposure, hot pixels)
// from the run's seed, so that what one part draws never shifts what another part sees.
inline std::uint64_t DeriveSimSeed(std::uint64_t seed, std::uint64_t stream) {
    // splitmix64 finaliser over the pair.
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + stream + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace corvale::sim
