#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "star_fit.h"

namespace starsift {

// Test and benchmark frames: one Gaussian star (peak |peak| gray levels above the background
// at the centre of the continuous profile) on a flat background, every pixel a Poisson draw
// of its expectation, clipped to 255. Rows top-down, one byte per pixel.
struct GaussianStarScene {
    double x = 0.0;
    double y = 0.0;
    double sigma = 1.3;
    double peak = 100.0;
    double background = 20.0;
};

void RenderGaussianStar(const GaussianStarScene& scene, int width, int height, std::mt19937& random,
                        std::span<uint8_t> pixels);

// Cramer-Rao lower bound of the position error per axis (pixels) for the scene's star with
// Poisson noise, all five parameters unknown, the star centred on a pixel.
double PositionCramerRaoBound(const GaussianStarScene& scene);

}  // namespace starsift
