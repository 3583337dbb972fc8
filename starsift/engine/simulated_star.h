#pragma once

#include "engine_parameters.h"
#include "frame_image.h"
#include "random_source.h"

namespace starsift {

// Normalised intensity (1 at the centre) of an obstructed-aperture diffraction pattern at
// distance r, in pixels of pixelSize micrometres.
float Airy(float r, float fNumber, float obstruction, float pixelSize, float wavelength);

// Shifts src into dst by (ox, oy), clearing dst first; both 800 x 800 float images.
void ShiftImage(const CFrameImage& src, CFrameImage& dst, int ox, int oy);

// Sums f x f blocks of src into dst, f = src.width / dst.width, scaled by 1 / f^2.
void BinImage(const CFrameImage& src, CFrameImage& dst);

// A synthetic camera frame: Poisson background noise and a diffraction-limited star of the
// configured optics jittered around the frame centre.
class SimulatedStar {
public:
    static constexpr int kSide = 800;
    static constexpr int kBinnedSide = 32;

    // Allocates simstar, simstaroffset and simstarbinned; each result as CFrameImage::Allocate.
    struct AllocationResult {
        int simstar = 0;
        int simstarOffset = 0;
        int simstarBinned = 0;
    };
    AllocationResult Allocate();

    // Forgets the noise image so that the next frame rebuilds it for the frame size.
    void ReleaseNoise();

    // Replaces the content of gray with a simulated frame. Returns false, leaving gray as it
    // was, when the images it needs have no memory.
    bool SimulateFrame(CFrameImage& gray, const EngineParameters& parameters, RandomSource& random);

    const CFrameImage& simstar() const { return simstar_; }
    const CFrameImage& simstarBinned() const { return simstarBinned_; }
    const CFrameImage& backgroundNoise() const { return noise_; }
    int buildCount() const { return buildCount_; }

private:
    bool NeedsBuild(const EngineParameters& parameters) const;
    bool NoiseFits(const CFrameImage& gray) const;
    bool Build(const EngineParameters& parameters, int width, int height, RandomSource& random);
    void BuildStar(const EngineParameters& parameters);
    bool BuildNoise(int width, int height, RandomSource& random);

    CFrameImage simstar_;
    CFrameImage simstarOffset_;
    CFrameImage simstarBinned_;
    CFrameImage noise_;
    bool cached_ = false;
    // Every optical input is cached on its own: a ratio such as pixel size / f-number /
    // aperture is infinite for every optics while the aperture is 0, and equal for different
    // optics of the same ratio.
    float cachedPixelSize_ = 0.0f;
    float cachedFNumber_ = 0.0f;
    float cachedAperture_ = 0.0f;
    float cachedObstruction_ = 0.0f;
    float cachedWavelength_ = 0.0f;
    int buildCount_ = 0;
};

}  // namespace starsift
