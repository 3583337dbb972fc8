#pragma once

#include <cstdint>
#include <random>

#include "corvale/guiding/calibration.h"

namespace corvale {

// Normal deviates by the polar method, one spare kept between calls.
class NormalDeviates {
public:
    explicit NormalDeviates(std::uint32_t seed = 1) : engine_(seed) {}

    double Next();

private:
    double Uniform();  // in [-1, 1]

    std::mt19937 engine_;
    double spare_ = 0;
    bool haveSpare_ = false;
};

// Where dither targets are drawn and how far.
struct DitherState {
    static constexpr double kDitherPeriod = 241.0;  // seconds between timed dithers

    float DitherCentreX = 320;
    float DitherCentreY = 240;
    float DitherTargetX = 320;
    float DitherTargetY = 240;
    float DitherSigma = 6;  // pixels, per coordinate
    float DitherMaxRadius = 8;
    double LastDitherTime = 0;  // seconds
    double DitherPeriod = kDitherPeriod;

    // Centre and target both at (x, y).
    void CentreOn(float x, float y);
};

// A new dither target around the centre: normal offsets with DitherSigma, drawn again while
// longer than DitherMaxRadius.
void DrawDither(DitherState& dither, NormalDeviates& deviates);

// Keeps only the part of the target's offset from the centre along the West vector.
void RestrictDitherToWest(DitherState& dither, const Calibration& calibration);

}  // namespace corvale
