/*
 * Fakes camera frames that each hold one star. A diffraction pattern is built at 25 sub-pixels per
 * camera pixel and normalised. Each frame copies a random window of pre-made Poisson noise, shifts
 * the pattern by a random sub-pixel offset, bins it to camera pixels and adds it in. Pattern and
 * noise are rebuilt after Allocate or when the optics or the frame size change. SimulateFrame
 * returns false until Allocate has supplied the three float blocks, and it draws from the caller's
 * RandomSource so a seeded run repeats.
 */
#include "simulated_star.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

namespace starsift {
namespace {

constexpr int kSubpixels = 25;  // simulated-star pixels per camera pixel, each axis
constexpr int kCentre = SimulatedStar::kSide / 2;
constexpr int kHalfBinned = SimulatedStar::kBinnedSide / 2;
constexpr float kBuildBrightness = 240.0f;
constexpr float kCentredPeak = 200.0f;
constexpr int kNoiseOffsetRange = 2000;
// Each noise byte is a Poisson deviate with this mean.
constexpr double kPoissonMean = 10.0;

// J1 for the non-negative arguments of the pattern; anything the library would refuse (or
// cannot evaluate) gives the limit 0 so that no exception leaves the engine.
double BesselJ1(double x) {
    if (!std::isfinite(x) || x < 0.0) {
        return 0.0;
    }
    return std::cyl_bessel_j(1.0, x);
}

// Comparing bit patterns treats a NaN as equal to itself, unlike ==, and tells -0 from +0.
bool SameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool IsFloatImage(const CFrameImage& image, int side) {
    return image.HasBlock() && image.pixelType == PixelType::GrayFloat && image.width == side &&
           image.height == side;
}

// Rows enough for any window start 0 ... 2000 bytes past the first pixel.
long long NoiseHeight(int width, int height) {
    // E.g. width 640 and height 480 give 3 + 2 + 480 = 485 rows.
    return static_cast<long long>(kNoiseOffsetRange / width) + 2 + height;
}

uint8_t PoissonDeviate(RandomSource& random, double limit) {
    int n = 0;
    double q = 1.0;
    // Multiplies uniform draws until the product falls to limit, which is exp(-mean). The number
    // of draws minus one follows a Poisson law and is capped at 255 to fit a byte.
    while (q > limit) {
        ++n;
        q *= static_cast<double>(random.Next()) / RandomSource::kMax;
    }
    return static_cast<uint8_t>(std::min(n - 1, 255));
}

// g + star, truncated and kept to its lowest 8 bits, as an 8-bit counter would wrap.
uint8_t AddWrapped(uint8_t gray, float star) {
    const float sum = static_cast<float>(gray) + star;
    if (!std::isfinite(sum)) {
        return gray;
    }
    // Clamping keeps the value inside the long long range before truncation, e.g. 250 + 10.7 gives
    // 260, kept as 4.
    const double bounded = std::clamp(static_cast<double>(sum), -1e15, 1e15);
    const long long truncated = static_cast<long long>(std::trunc(bounded));
    return static_cast<uint8_t>(truncated & 0xFF);
}

}  // namespace

float Airy(float r, float fNumber, float obstruction, float pixelSize, float wavelength) {
    // Obstruction below 0.001 is raised to it, so the obstruction term never divides by zero.
    const double e = obstruction < 0.001f ? 0.001 : static_cast<double>(obstruction);
    // Converts the radius in pixels to the pattern argument pi * r * pixelSize / (wavelength *
    // fNumber).
    float x = static_cast<float>(std::numbers::pi / wavelength / fNumber * r * pixelSize);
    // The pattern is even in x; the library refuses negative arguments.
    x = std::fabs(x);
    // This form is 0/0 at x = 0, so the centre is evaluated at a tiny positive x, where the value
    // is close to its limit.
    if (x < 1e-8f) {
        x = 1e-8f;
    }
    const double xd = x;
    const double a = BesselJ1(xd) / xd - e * e * BesselJ1(e * xd) / xd / e;
    // J1(x)/x tends to 1/2 at 0, so the amplitude there is (1 - e²)/2. Dividing by that makes the
    // centre amplitude, and so its square, equal 1.
    const double normalised = a / (0.5 - 0.5 * e * e);
    return static_cast<float>(normalised * normalised);
}

void ShiftImage(const CFrameImage& src, CFrameImage& dst, int ox, int oy) {
    if (!dst.HasBlock() || dst.pixelType != PixelType::GrayFloat) {
        return;
    }
    // The destination is cleared first, so anything the source does not cover stays 0.
    float* out = dst.Pixels<float>();
    std::fill(out, out + dst.pixelCount, 0.0f);
    if (!src.HasBlock() || src.pixelType != PixelType::GrayFloat) {
        return;
    }
    // Source columns whose destination column lies inside both images.
    const long long firstColumn = std::max(0LL, -static_cast<long long>(ox));
    const long long endColumn =
        std::min(static_cast<long long>(src.width), static_cast<long long>(dst.width) - ox);
    if (firstColumn >= endColumn) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(endColumn - firstColumn) * sizeof(float);
    const float* in = src.Pixels<float>();
    for (long long row = 0; row < src.height; ++row) {
        const long long target = row + oy;
        if (target < 0 || target >= dst.height) {
            continue;
        }
        std::memcpy(out + target * dst.width + firstColumn + ox, in + row * src.width + firstColumn,
                    rowBytes);
    }
}

void BinImage(const CFrameImage& src, CFrameImage& dst) {
    if (!src.HasBlock() || !dst.HasBlock() || src.pixelType != PixelType::GrayFloat ||
        dst.pixelType != PixelType::GrayFloat || dst.width <= 0) {
        return;
    }
    // f is the integer binning factor; each output pixel is the mean of an f by f source block.
    const int f = src.width / dst.width;
    float* out = dst.Pixels<float>();
    if (f <= 0) {
        std::fill(out, out + dst.pixelCount, 0.0f);
        return;
    }
    const float scale = 1.0f / static_cast<float>(f * f);
    const float* in = src.Pixels<float>();
    for (int r = 0; r < dst.height; ++r) {
        for (int c = 0; c < dst.width; ++c) {
            float sum = 0.0f;
            // Blocks that would run past the source's last row stay 0.
            if ((r + 1) * f <= src.height) {
                for (int i = r * f; i < (r + 1) * f; ++i) {
                    const float* line = in + static_cast<size_t>(i) * src.width + c * f;
                    for (int j = 0; j < f; ++j) {
                        sum += line[j];
                    }
                }
            }
            out[static_cast<size_t>(r) * dst.width + c] = sum * scale;
        }
    }
}

SimulatedStar::AllocationResult SimulatedStar::Allocate() {
    AllocationResult result;
    result.simstar = simstar_.Allocate(kSide, kSide, PixelType::GrayFloat, true);
    result.simstarOffset = simstarOffset_.Allocate(kSide, kSide, PixelType::GrayFloat, true);
    result.simstarBinned =
        simstarBinned_.Allocate(kBinnedSide, kBinnedSide, PixelType::GrayFloat, true);
    // The fresh blocks hold no star.
    cached_ = false;
    return result;
}

void SimulatedStar::ReleaseNoise() {
    noise_.Release();
}

bool SimulatedStar::NeedsBuild(const EngineParameters& parameters) const {
    // Bit patterns make the comparison sound for the infinite or NaN values that zero optics
    // give.
    return !cached_ || !SameBits(cachedPixelSize_, parameters.pixelSize) ||
           !SameBits(cachedFNumber_, parameters.fNumber) ||
           !SameBits(cachedAperture_, parameters.aperture) ||
           !SameBits(cachedObstruction_, parameters.obstruction) ||
           !SameBits(cachedWavelength_, parameters.wavelength);
}

bool SimulatedStar::NoiseFits(const CFrameImage& gray) const {
    // The noise must have the frame's width and the extra rows NoiseHeight adds, or it is rebuilt.
    return noise_.HasBlock() && noise_.pixelCount > 0 && noise_.width == gray.width &&
           noise_.height == NoiseHeight(gray.width, gray.height);
}

void SimulatedStar::BuildStar(const EngineParameters& parameters) {
    float* star = simstar_.Pixels<float>();
    // Radii are measured in sub-pixels, each a 25th of a camera pixel.
    const float subpixel = parameters.pixelSize / kSubpixels;
    // The pattern depends on the distance only: evaluate one octant and mirror it.
    for (int a = 0; a <= kCentre; ++a) {
        // b runs only up to a, covering one octant. The eight sign and swap combinations fill the
        // rest, and duplicates on the axes and diagonals write the same value.
        for (int b = 0; b <= a; ++b) {
            const float r = std::sqrt(static_cast<float>(a * a + b * b));
            const float value =
                kBuildBrightness * Airy(r, parameters.fNumber, parameters.obstruction, subpixel,
                                        parameters.wavelength);
            const int offsets[8][2] = {{a, b}, {-a, b}, {a, -b}, {-a, -b},
                                       {b, a}, {-b, a}, {b, -a}, {-b, -a}};
            for (const auto& offset : offsets) {
                const int column = kCentre + offset[0];
                const int row = kCentre + offset[1];
                // When kSide is even, kCentre + kCentre equals kSide, so this check drops those
                // points.
                if (column >= 0 && column < kSide && row >= 0 && row < kSide) {
                    star[static_cast<size_t>(row) * kSide + column] = value;
                }
            }
        }
    }

    // Normalise so that a star centred in a camera pixel peaks at kCentredPeak.
    ShiftImage(simstar_, simstarOffset_, kSubpixels / 2, kSubpixels / 2);
    BinImage(simstarOffset_, simstarBinned_);
    float peak = 0.0f;
    const float* binned = simstarBinned_.Pixels<float>();
    for (int i = 0; i < simstarBinned_.pixelCount; ++i) {
        peak = std::max(peak, binned[i]);
    }
    // Optics that give no finite pattern (zero wavelength, full obstruction) give no star.
    const bool usable = peak > 0.0f && std::isfinite(peak);
    const float scale = usable ? kCentredPeak / peak : 0.0f;
    for (int i = 0; i < simstar_.pixelCount; ++i) {
        // Non-finite samples are zeroed, and every sample is zeroed when the peak was not usable.
        star[i] = usable && std::isfinite(star[i]) ? star[i] * scale : 0.0f;
    }
}

bool SimulatedStar::BuildNoise(int width, int height, RandomSource& random) {
    // Old noise is released first, and again on failure, so NoiseFits then reports it as not
    // fitting.
    noise_.Release();
    const long long rows = NoiseHeight(width, height);
    // A nonzero return from Allocate or an empty block counts as failure, and the row count must
    // fit an int.
    if (rows > std::numeric_limits<int>::max() ||
        noise_.Allocate(width, static_cast<int>(rows), PixelType::GrayByte, true) != 0 ||
        !noise_.HasBlock()) {
        noise_.Release();
        return false;
    }
    const double limit = std::exp(-kPoissonMean);
    for (int i = 0; i < noise_.byteCount; ++i) {
        noise_.data[i] = PoissonDeviate(random, limit);
    }
    return true;
}

bool SimulatedStar::Build(const EngineParameters& parameters, int width, int height,
                          RandomSource& random) {
    // Build always rebuilds both the star and the noise, whichever was stale; buildCount_ counts
    // every call.
    ++buildCount_;
    BuildStar(parameters);
    cached_ = true;
    cachedPixelSize_ = parameters.pixelSize;
    cachedFNumber_ = parameters.fNumber;
    cachedAperture_ = parameters.aperture;
    cachedObstruction_ = parameters.obstruction;
    cachedWavelength_ = parameters.wavelength;
    return BuildNoise(width, height, random);
}

bool SimulatedStar::SimulateFrame(CFrameImage& gray, const EngineParameters& parameters,
                                  RandomSource& random) {
    // Requires a one-byte gray frame with step 1 and all three float blocks at the sizes Allocate
    // gives.
    if (!gray.HasBlock() || gray.pixelType != PixelType::GrayByte || gray.step != 1 ||
        gray.width <= 0 || gray.height <= 0 || !IsFloatImage(simstar_, kSide) ||
        !IsFloatImage(simstarOffset_, kSide) || !IsFloatImage(simstarBinned_, kBinnedSide)) {
        return false;
    }
    if (NeedsBuild(parameters) || !NoiseFits(gray)) {
        if (!Build(parameters, gray.width, gray.height, random)) {
            return false;
        }
    }

    // Scales a uniform draw to 0 … 2000, e.g. 16384 gives 1000. The clamp keeps the window inside
    // the noise block.
    const int offset = static_cast<int>(static_cast<float>(random.Next()) /
                                        static_cast<float>(RandomSource::kMax) *
                                        static_cast<float>(kNoiseOffsetRange));
    const int window = std::clamp(offset, 0, noise_.byteCount - gray.pixelCount);
    std::memcpy(gray.data, noise_.data + window, static_cast<size_t>(gray.pixelCount));

    // The star centre scatters around the frame centre with a sigma of 2 camera pixels.
    const double sx = random.Gauss(std::trunc(gray.width / 2.0), 2.0);
    const double sy = random.Gauss(std::trunc(gray.height / 2.0), 2.0);
    const double wholeX = std::trunc(sx);
    const double wholeY = std::trunc(sy);
    // The fractional part becomes a sub-pixel shift, e.g. sx = 320.5 gives 12.5 + 12 = 24.5,
    // truncated to 24. The + 12 matches the shift used when normalising.
    const int ox = static_cast<int>(kSubpixels * (sx - wholeX) + kSubpixels / 2);
    const int oy = static_cast<int>(kSubpixels * (sy - wholeY) + kSubpixels / 2);
    ShiftImage(simstar_, simstarOffset_, ox, oy);
    BinImage(simstarOffset_, simstarBinned_);

    // The binned pattern's centre lands on the whole-pixel position, so its top-left corner sits
    // half its side up and to the left.
    const int left = static_cast<int>(wholeX) - kHalfBinned;
    const int top = static_cast<int>(wholeY) - kHalfBinned;
    const float* binned = simstarBinned_.Pixels<float>();
    for (int r = 0; r < kBinnedSide; ++r) {
        const int row = top + r;
        if (row < 0 || row >= gray.height) {
            continue;
        }
        uint8_t* line = gray.data + static_cast<size_t>(row) * gray.stride;
        for (int c = 0; c < kBinnedSide; ++c) {
            const int column = left + c;
            if (column < 0 || column >= gray.width) {
                continue;
            }
            // Star light is added to the noise with 8-bit wrap-around, so bright pixels can wrap
            // to dark values rather than clip.
            line[column] = AddWrapped(line[column], binned[r * kBinnedSide + c]);
        }
    }

    const uint8_t* pixels = gray.data;
    // peak records the brightest byte of the finished frame.
    gray.peak = static_cast<float>(*std::max_element(pixels, pixels + gray.pixelCount));
    return true;
}

}  // namespace starsift
