#pragma once

#include <array>

namespace starsift {

inline constexpr int kDiffractionProfileLength = 160;

// The telescope's reference diffraction profile at steps of a fifth of a camera pixel, 255 at
// the centre.
using DiffractionProfile = std::array<float, kDiffractionProfileLength>;

DiffractionProfile ComputeDiffractionProfile(float fNumber, float obstruction, float pixelSize,
                                             float wavelength);

}  // namespace starsift
