/*
 * Builds synthetic single-star frames and the best position precision they allow in theory.
 * RenderGaussianStar turns the scene's peak into a total flux and spreads it with PixelShareOf
 * over the pixels near the rounded centre. It then adds the background and draws each pixel from a
 * Poisson distribution of that expectation. PositionCramerRaoBound sums the Poisson Fisher
 * information of the same model over a square around a star at the origin, then inverts the
 * matrix.
 */
#include "gaussian_star_frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace starsift {

namespace {

// Integral of a circular Gaussian with this peak: sigma 1.3 and peak 100 give 2 * pi * 1.69 * 100,
// about 1061.9.
double TotalFlux(const GaussianStarScene& scene) {
    return 2.0 * std::numbers::pi * scene.sigma * scene.sigma * scene.peak;
}

}  // namespace

void RenderGaussianStar(const GaussianStarScene& scene, int width, int height, std::mt19937& random,
                        std::span<uint8_t> pixels) {
    const double flux = TotalFlux(scene);
    // Pixels beyond this reach get the background only; sigma 1.3 gives ceil(7.8) + 1 = 9 pixels.
    const int reach = static_cast<int>(std::ceil(6.0 * scene.sigma)) + 1;
    const int cx = static_cast<int>(std::lround(scene.x));
    const int cy = static_cast<int>(std::lround(scene.y));
    for (int r = 0; r < height; ++r) {
        // The row share is computed once per row and is 0 outside the reach, so those rows skip
        // the column work entirely.
        const double ey =
            std::abs(r - cy) <= reach ? PixelShareOf(r, scene.y, scene.sigma).share : 0.0;
        for (int c = 0; c < width; ++c) {
            double expected = scene.background;
            if (ey > 0.0 && std::abs(c - cx) <= reach) {
                expected += flux * ey * PixelShareOf(c, scene.x, scene.sigma).share;
            }
            // pixels must hold width * height bytes. Draws above 255 are clipped to 255 rather
            // than wrapped.
            std::poisson_distribution<int> draw(expected);
            pixels[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)] =
                static_cast<uint8_t>(std::min(draw(random), 255));
        }
    }
}

double PositionCramerRaoBound(const GaussianStarScene& scene) {
    constexpr int kParameters = 5;
    const double flux = TotalFlux(scene);
    const int reach = static_cast<int>(std::ceil(6.0 * scene.sigma)) + 1;
    std::array<std::array<double, kParameters>, kParameters> fisher{};
    for (int r = -reach; r <= reach; ++r) {
        const PixelShare ey = PixelShareOf(r, 0.0, scene.sigma);
        for (int c = -reach; c <= reach; ++c) {
            const PixelShare ex = PixelShareOf(c, 0.0, scene.sigma);
            const double model = scene.background + flux * ex.share * ey.share;
            // The model's sensitivity to x, y, sigma, flux and background, in that order; flux
            // enters the model as ex.share * ey.share, and the background as 1.
            const std::array<double, kParameters> j = {
                flux * ex.dCentre * ey.share, flux * ex.share * ey.dCentre,
                flux * (ex.dSigma * ey.share + ex.share * ey.dSigma), ex.share * ey.share, 1.0};
            for (int a = 0; a < kParameters; ++a) {
                for (int b = 0; b < kParameters; ++b) {
                    // Poisson Fisher information: each pixel adds j[a] * j[b] divided by its
                    // expected count.
                    fisher[a][b] += j[a] * j[b] / model;
                }
            }
        }
    }
    // The x entry of the inverse, by Gauss-Jordan elimination on the small matrix.
    std::array<std::array<double, 2 * kParameters>, kParameters> m{};
    for (int a = 0; a < kParameters; ++a) {
        for (int b = 0; b < kParameters; ++b) {
            m[a][b] = fisher[a][b];
        }
        m[a][kParameters + a] = 1.0;
    }
    for (int col = 0; col < kParameters; ++col) {
        int pivot = col;
        for (int r = col + 1; r < kParameters; ++r) {
            if (std::abs(m[r][col]) > std::abs(m[pivot][col])) {
                pivot = r;
            }
        }
        // Partial pivoting: the row with the largest entry in this column is moved up before the
        // division.
        std::swap(m[col], m[pivot]);
        const double d = m[col][col];
        for (double& v : m[col]) {
            v /= d;
        }
        for (int r = 0; r < kParameters; ++r) {
            if (r != col) {
                const double f = m[r][col];
                for (int k = 0; k < 2 * kParameters; ++k) {
                    m[r][k] -= f * m[col][k];
                }
            }
        }
    }
    // The top-left entry of the inverse is the bound on the x variance; its square root is the
    // error in pixels.
    return std::sqrt(m[0][kParameters]);
}

}  // namespace starsift
