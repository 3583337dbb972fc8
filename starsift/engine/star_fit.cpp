/*
 * Fits a circular Gaussian, integrated over each pixel, plus a flat background to a small square
 * window of an 8-bit gray image, using damped Gauss-Newton (Levenberg-Marquardt) steps.
 * FitGaussianStar cuts the window around the rounded seed, rejects windows that leave the frame or
 * hold clipped pixels, and builds a noise model from the image's background mean and spread. It
 * then loops: BuildNormal forms weighted normal equations from PixelShareOf's per-pixel shares and
 * derivatives, SolveSymmetric solves the damped system, and a step is kept only when its
 * chi-square does not rise. Plausible checks width, flux and centre against the window.
 */
#include "star_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace starsift {
namespace {

constexpr int kParameters = 5;  // x, y, sigma, flux, background
constexpr int kMaxSide = 2 * kMaxFitHalfSide + 1;
constexpr int kMaxIterations = 25;
// These width bounds are applied only by Plausible; the per-step clamp in FitGaussianStar can move
// sigma outside them during the iterations.
constexpr double kMinSigma = 0.4;
constexpr double kMaxSigma = 8.0;

using Vector = std::array<double, kParameters>;
using Matrix = std::array<Vector, kParameters>;

// Solves a x = b for a symmetric positive definite a (Cholesky); false when singular.
bool SolveSymmetric(Matrix a, Vector b, Vector& x) {
    // In-place Cholesky: the lower triangle of the local copy becomes L with a = L L^T. Only
    // entries on or below the diagonal are read, so the upper triangle's contents do not matter.
    for (int i = 0; i < kParameters; ++i) {
        for (int k = 0; k < i; ++k) {
            a[i][i] -= a[i][k] * a[i][k];
        }
        // The negated test also rejects NaN pivots, not only tiny or negative ones.
        if (!(a[i][i] > 1e-300)) {
            return false;
        }
        a[i][i] = std::sqrt(a[i][i]);
        for (int j = i + 1; j < kParameters; ++j) {
            for (int k = 0; k < i; ++k) {
                a[j][i] -= a[j][k] * a[i][k];
            }
            a[j][i] /= a[i][i];
        }
    }
    // Forward substitution solves L y = b, then the loop below solves L^T x = y, reading L
    // transposed as a[k][i].
    for (int i = 0; i < kParameters; ++i) {
        for (int k = 0; k < i; ++k) {
            b[i] -= a[i][k] * b[k];
        }
        b[i] /= a[i][i];
    }
    for (int i = kParameters - 1; i >= 0; --i) {
        for (int k = i + 1; k < kParameters; ++k) {
            b[i] -= a[k][i] * b[k];
        }
        b[i] /= a[i][i];
    }
    x = b;
    return true;
}

// The window's pixels and the noise model, fixed for one fit.
struct FitWindow {
    int x0 = 0;
    int y0 = 0;
    int side = 0;
    // Row-major; only side * side entries are used.
    std::array<double, kMaxSide * kMaxSide> data{};
    double readVariance = 1.0;  // background variance
    double gain = 1.0;          // variance per gray level of star light
};

// J^T W J (lower triangle accumulated, then mirrored), J^T W r and the weighted chi-square at one
// parameter point.
struct Normal {
    Matrix jtj{};
    Vector jtr{};
    double chi2 = 0.0;
};

// Weighted normal equations at |p|. The weights come from |weightsAt| so that a trial step is
// judged with the weights of the point it starts from.
Normal BuildNormal(const FitWindow& w, const GaussianStar& p, const GaussianStar& weightsAt) {
    // The model factors into a column share times a row share, so shares are computed once per
    // column and row (2 * side calls) instead of once per pixel.
    std::array<PixelShare, kMaxSide> columns{};
    std::array<PixelShare, kMaxSide> rows{};
    std::array<double, kMaxSide> weightColumns{};
    std::array<double, kMaxSide> weightRows{};
    for (int i = 0; i < w.side; ++i) {
        columns[i] = PixelShareOf(w.x0 + i, p.x, p.sigma);
        rows[i] = PixelShareOf(w.y0 + i, p.y, p.sigma);
        weightColumns[i] = PixelShareOf(w.x0 + i, weightsAt.x, weightsAt.sigma).share;
        weightRows[i] = PixelShareOf(w.y0 + i, weightsAt.y, weightsAt.sigma).share;
    }
    Normal n;
    for (int r = 0; r < w.side; ++r) {
        for (int c = 0; c < w.side; ++c) {
            const PixelShare& ex = columns[c];
            const PixelShare& ey = rows[r];
            const double model = p.background + p.flux * ex.share * ey.share;
            // Expected star light is clamped at zero, so no pixel's weight exceeds 1 /
            // readVariance.
            const double light = std::max(0.0, weightsAt.flux * weightColumns[c] * weightRows[r]);
            const double weight = 1.0 / (w.readVariance + w.gain * light);
            const double residual = w.data[r * w.side + c] - model;
            // Derivatives of the model by x, y, sigma, flux and background; sigma enters both
            // factors, hence the product rule.
            const Vector j = {p.flux * ex.dCentre * ey.share, p.flux * ex.share * ey.dCentre,
                              p.flux * (ex.dSigma * ey.share + ex.share * ey.dSigma),
                              ex.share * ey.share, 1.0};
            for (int a = 0; a < kParameters; ++a) {
                n.jtr[a] += weight * j[a] * residual;
                for (int b = 0; b <= a; ++b) {
                    n.jtj[a][b] += weight * j[a] * j[b];
                }
            }
            n.chi2 += weight * residual * residual;
        }
    }
    for (int a = 0; a < kParameters; ++a) {
        for (int b = a + 1; b < kParameters; ++b) {
            n.jtj[a][b] = n.jtj[b][a];
        }
    }
    return n;
}

// Adds the step component by component in parameter order x, y, sigma, flux, background.
GaussianStar Stepped(const GaussianStar& p, const Vector& d) {
    return GaussianStar{p.x + d[0], p.y + d[1], p.sigma + d[2], p.flux + d[3], p.background + d[4]};
}

// The centre must lie at least one pixel inside the outer pixel centres: for x0 = 100, side = 9, x
// must be in [101, 107].
bool Plausible(const GaussianStar& p, const FitWindow& w) {
    const double margin = 1.0;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.sigma) &&
           std::isfinite(p.flux) && p.sigma >= kMinSigma && p.sigma <= kMaxSigma && p.flux > 0.0 &&
           p.x >= w.x0 + margin && p.x <= w.x0 + w.side - 1 - margin && p.y >= w.y0 + margin &&
           p.y <= w.y0 + w.side - 1 - margin;
}

}  // namespace

PixelShare PixelShareOf(double pixel, double centre, double sigma) {
    constexpr double kInvSqrt2 = 0.70710678118654752440;
    constexpr double kInvSqrt2Pi = 0.39894228040143267794;
    const double lo = pixel - 0.5 - centre;
    const double hi = pixel + 0.5 - centre;
    const double s = 1.0 / sigma;
    const double gLo = std::exp(-0.5 * lo * lo * s * s);
    const double gHi = std::exp(-0.5 * hi * hi * s * s);
    PixelShare share;
    share.share = 0.5 * (std::erf(hi * s * kInvSqrt2) - std::erf(lo * s * kInvSqrt2));
    share.dCentre = kInvSqrt2Pi * s * (gLo - gHi);
    share.dSigma = kInvSqrt2Pi * s * s * (lo * gLo - hi * gHi);
    return share;
}

StarFitResult FitGaussianStar(const CFrameImage& gray, float seedX, float seedY, float sigmaGuess) {
    StarFitResult result;
    // Failures before any window exists are reported as NearEdge, with the star left at its
    // defaults.
    if (gray.data == nullptr || !std::isfinite(seedX) || !std::isfinite(seedY)) {
        result.outcome = FitOutcome::NearEdge;
        return result;
    }
    const double sigma0 =
        std::isfinite(sigmaGuess) ? std::clamp<double>(sigmaGuess, 0.7, 3.0) : 1.5;
    // Half side from the width: sigma0 1.5 gives ceil(3.75) + 1 = 5, an 11 x 11 window; sigma0 3
    // gives 9, clamped to kMaxFitHalfSide.
    const int half = std::clamp(static_cast<int>(std::ceil(2.5 * sigma0)) + 1, 3, kMaxFitHalfSide);
    const int cx = static_cast<int>(std::lround(seedX));
    const int cy = static_cast<int>(std::lround(seedY));
    FitWindow w;
    w.side = 2 * half + 1;
    w.x0 = cx - half;
    w.y0 = cy - half;
    // The whole window must lie inside the image, so the copy below never reads outside the frame.
    if (w.x0 < 0 || w.y0 < 0 || w.x0 + w.side > gray.width || w.y0 + w.side > gray.height) {
        result.outcome = FitOutcome::NearEdge;
        return result;
    }
    double sum = 0.0;
    for (int r = 0; r < w.side; ++r) {
        const uint8_t* line = gray.data + static_cast<size_t>(w.y0 + r) * gray.width + w.x0;
        for (int c = 0; c < w.side; ++c) {
            if (line[c] > 253) {
                result.outcome = FitOutcome::Saturated;
                return result;
            }
            w.data[r * w.side + c] = line[c];
            sum += line[c];
        }
    }
    const double background = gray.bkgMean;
    // Flooring sd at 0.5 keeps readVariance at least 0.25, so every weight stays finite.
    const double sd = std::max(0.5, static_cast<double>(gray.bkgSd));
    w.readVariance = sd * sd;
    // Gray levels are not photons: scale the shot noise so that the background's own shot
    // noise would explain its variance, within reason.
    w.gain = std::clamp(w.readVariance / std::max(1.0, background), 0.05, 4.0);

    // Starting flux is the window sum minus the background over all pixels, at least 3 sd: side
    // 11, background 20, sum 3000 gives 3000 - 2420 = 580.
    GaussianStar p{seedX, seedY, sigma0, std::max(sum - background * w.side * w.side, 3.0 * sd),
                   background};
    // Damping multiplies the diagonal by 1 + lambda; small values give Gauss-Newton steps, large
    // ones short gradient-like steps.
    double lambda = 1e-3;
    Normal n = BuildNormal(w, p, p);
    for (int it = 1; it <= kMaxIterations; ++it) {
        result.iterations = it;
        Matrix damped = n.jtj;
        for (int a = 0; a < kParameters; ++a) {
            damped[a][a] *= 1.0 + lambda;
        }
        Vector d{};
        if (!SolveSymmetric(damped, n.jtr, d)) {
            result.outcome = FitOutcome::NoConvergence;
            return result;
        }
        GaussianStar trial = Stepped(p, d);
        // Sigma may at most halve or double per step.
        trial.sigma = std::clamp(trial.sigma, 0.5 * p.sigma, 2.0 * p.sigma);
        // The trial is weighted as at p, so its chi-square compares with n.chi2, which used the
        // same weights.
        const Normal judged = BuildNormal(w, trial, p);
        if (std::isfinite(judged.chi2) && judged.chi2 <= n.chi2 && trial.flux > 0.0) {
            p = trial;
            lambda = std::max(lambda * 0.1, 1e-7);
            n = BuildNormal(w, p, p);
            // Convergence is judged on the accepted step only: 0.001 pixel in x and y, 0.01 in
            // sigma; flux and background steps are not checked.
            if (std::abs(d[0]) < 1e-3 && std::abs(d[1]) < 1e-3 && std::abs(d[2]) < 1e-2) {
                result.star = p;
                result.outcome = Plausible(p, w) ? FitOutcome::Converged : FitOutcome::Implausible;
                return result;
            }
        } else {
            // Starting from 1e-3, ten rejections in a row push lambda past 1e6 and end the loop as
            // NoConvergence.
            lambda *= 10.0;
            if (lambda > 1e6) {
                break;
            }
        }
        // Plausibility is enforced only from the fourth iteration on, so early steps may pass
        // through implausible points.
        if (!Plausible(p, w) && it > 3) {
            result.outcome = FitOutcome::Implausible;
            return result;
        }
    }
    result.star = p;
    result.outcome = FitOutcome::NoConvergence;
    return result;
}

}  // namespace starsift
