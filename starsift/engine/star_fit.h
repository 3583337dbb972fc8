#pragma once

#include "frame_image.h"

namespace starsift {

// Largest half side of the fit window; the window is at most 15 x 15 pixels.
inline constexpr int kMaxFitHalfSide = 7;

// Why a fit gave no position; the caller then keeps the centroid.
enum class FitOutcome : int {
    Converged = 0,
    NearEdge,       // the window would leave the frame
    Saturated,      // a window pixel above 253: the profile is clipped
    NoConvergence,  // steps still large after the last iteration, or a singular system
    Implausible     // a width, flux or position the data cannot mean (a hot pixel, noise)
};

// A circular Gaussian, integrated over each pixel, on a flat background.
struct GaussianStar {
    double x = 0.0;
    double y = 0.0;
    double sigma = 0.0;
    double flux = 0.0;  // total light above the background, gray levels
    double background = 0.0;
};

struct StarFitResult {
    FitOutcome outcome = FitOutcome::NoConvergence;
    GaussianStar star;
    int iterations = 0;
};

// Expected fraction of a unit Gaussian (centre |centre|, width |sigma|) falling on the pixel
// centred at |pixel|, and its derivatives by the centre and by the width.
struct PixelShare {
    double share = 0.0;
    double dCentre = 0.0;
    double dSigma = 0.0;
};
PixelShare PixelShareOf(double pixel, double centre, double sigma);

// Maximum-likelihood fit (Levenberg-Marquardt on the Poisson plus read noise likelihood) of a
// Gaussian star to the gray image around (seedX, seedY). |sigmaGuess| starts the width; the
// noise model comes from the image's local background mean and standard deviation.
StarFitResult FitGaussianStar(const CFrameImage& gray, float seedX, float seedY, float sigmaGuess);

}  // namespace starsift
