/*
 * Finds the brightest compact star inside a region of an 8-bit frame. BrightestStarIn clips the
 * region and runs a Search, which takes the sky level and noise from the region's median and
 * median absolute deviation. It then lists local maxima of 3 x 3 sums above a detection level,
 * tests them brightest first, and centroids the first that passes. Every failure returns a default
 * GuiderStar, which is not found.
 */
#include "corvale/guider/star_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvale {

namespace {

constexpr double kDetectSigmas = 6.0;  // the smoothed peak over the noise
constexpr double kBrightSigmas = 3.0;  // a pixel that belongs to the star
constexpr int kMinBrightPixels = 3;    // of the nine around the peak: no hot pixel
constexpr int kRingRadius = 6;         // pixels; a star has faded there, a line has not
constexpr int kMaxBrightRingPixels = 1;
constexpr int kCentroidRadius = 5;
constexpr std::size_t kMaxCandidates = 64;

// Pixel bounds already clipped to the frame; right and bottom are one past the last column and
// row.
struct Region {
    int left = 0;
    int top = 0;
    int right = 0;  // exclusive
    int bottom = 0;
};

// Reorders values in place; for an even count it picks the upper of the two middle values.
double Median(std::vector<double>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

class Search {
public:
    Search(const GrayView& frame, const Region& region) : frame_(frame), region_(region) {}

    GuiderStar Run() {
        if (!MeasureSky()) {
            return {};
        }
        for (const Candidate& candidate : Candidates()) {
            if (IsStar(candidate)) {
                return Centroid(candidate);
            }
        }
        return {};
    }

private:
    struct Candidate {
        int x = 0;
        int y = 0;
        double sum = 0;  // of the 3 x 3 pixels
    };

    // There is no bounds check here: callers keep x and y inside the frame, either through the
    // margins in Candidates or through Inside.
    double At(int x, int y) const {
        return frame_.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame_.width) +
                             static_cast<std::size_t>(x)];
    }
    bool Inside(int x, int y) const {
        return x >= 0 && y >= 0 && x < frame_.width && y < frame_.height;
    }

    // The sky of the region: its median, and the spread from the median absolute deviation,
    // which a star or two hardly move.
    bool MeasureSky() {
        std::vector<double> values;
        values.reserve(static_cast<std::size_t>(region_.right - region_.left) *
                       static_cast<std::size_t>(region_.bottom - region_.top));
        for (int y = region_.top; y < region_.bottom; ++y) {
            for (int x = region_.left; x < region_.right; ++x) {
                values.push_back(At(x, y));
            }
        }
        // Fewer than nine pixels cannot hold one 3 x 3 box, so there is no search.
        if (values.size() < 9) {
            return false;
        }
        sky_ = Median(values);
        for (double& value : values) {
            value = std::abs(value - sky_);
        }
        // The factor 1.4826 scales the median absolute deviation to a Gaussian standard deviation.
        // The floor of 1 keeps a flat region from making every small bump significant and keeps
        // the divisions by noise_ finite.
        noise_ = std::max(1.0, 1.4826 * Median(values));
        return true;
    }

    double Box3(int x, int y) const {
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                sum += At(x + dx, y + dy);
            }
        }
        return sum;
    }

    // Local maxima of the smoothed region above the detection level, brightest first.
    std::vector<Candidate> Candidates() const {
        // A margin of two pixels lets Box3 of a neighbour at x ± 1 read from x − 2 to x + 2
        // without leaving the frame.
        const int left = std::max(region_.left, 2);
        const int top = std::max(region_.top, 2);
        const int right = std::min(region_.right, frame_.width - 2);
        const int bottom = std::min(region_.bottom, frame_.height - 2);
        // The 3 x 3 mean's noise is a third of a pixel's.
        const double level = 9.0 * (sky_ + kDetectSigmas * noise_ / 3.0);
        std::vector<Candidate> found;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const double sum = Box3(x, y);
                if (sum < level) {
                    continue;
                }
                bool peak = true;
                for (int dy = -1; dy <= 1 && peak; ++dy) {
                    for (int dx = -1; dx <= 1 && peak; ++dx) {
                        // Ties go to the first in reading order.
                        const double other = Box3(x + dx, y + dy);
                        // Neighbours above or to the left must be strictly lower, the rest only
                        // not higher, so a flat top of equal sums yields a single candidate.
                        const bool before = dy < 0 || (dy == 0 && dx < 0);
                        peak = (dx == 0 && dy == 0) || (before ? sum > other : sum >= other);
                    }
                }
                if (peak) {
                    found.push_back(Candidate{x, y, sum});
                }
            }
        }
        std::sort(found.begin(), found.end(),
                  [](const Candidate& a, const Candidate& b) { return a.sum > b.sum; });
        // Only the 64 brightest peaks are tested.
        if (found.size() > kMaxCandidates) {
            found.resize(kMaxCandidates);
        }
        return found;
    }

    bool IsStar(const Candidate& candidate) const {
        int bright = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (At(candidate.x + dx, candidate.y + dy) > sky_ + kBrightSigmas * noise_) {
                    ++bright;
                }
            }
        }
        // Fewer than three pixels above 3 sigma in the box is treated as a hot pixel.
        if (bright < kMinBrightPixels) {
            return false;
        }
        // Halfway between the sky and the box mean; example: a sum of 900 (mean 100) over a sky of
        // 20 gives 60.
        const double half = sky_ + 0.5 * (candidate.sum / 9.0 - sky_);
        int ringBright = 0;
        // Walks the four sides of the square at distance 6, 13 pixels per side, with corners
        // visited twice. A line through the peak lights pixels on two opposite sides and fails the
        // limit of at most one.
        for (int d = -kRingRadius; d <= kRingRadius; ++d) {
            for (const auto& [x, y] : {std::pair{candidate.x + d, candidate.y - kRingRadius},
                                       std::pair{candidate.x + d, candidate.y + kRingRadius},
                                       std::pair{candidate.x - kRingRadius, candidate.y + d},
                                       std::pair{candidate.x + kRingRadius, candidate.y + d}}) {
                if (Inside(x, y) && At(x, y) > half) {
                    ++ringBright;
                }
            }
        }
        return ringBright <= kMaxBrightRingPixels;
    }

    GuiderStar Centroid(const Candidate& candidate) const {
        double mass = 0;
        double sx = 0;
        double sy = 0;
        for (int y = candidate.y - kCentroidRadius; y <= candidate.y + kCentroidRadius; ++y) {
            for (int x = candidate.x - kCentroidRadius; x <= candidate.x + kCentroidRadius; ++x) {
                if (!Inside(x, y)) {
                    continue;
                }
                // Only pixels more than 3 sigma above the sky within the 11 x 11 box weigh in, so
                // the sky around the star does not pull the centroid.
                const double w = At(x, y) - sky_;
                if (w <= kBrightSigmas * noise_) {
                    continue;
                }
                mass += w;
                sx += w * x;
                sy += w * y;
            }
        }
        GuiderStar star;
        if (mass <= 0) {
            return star;
        }
        star.found = true;
        star.x = sx / mass;
        star.y = sy / mass;
        star.mass = mass;
        // The box mean above the sky in noise units; with the numbers above, (100 − 20) / 2 = 40.
        star.snr = (candidate.sum / 9.0 - sky_) / noise_;
        return star;
    }

    const GrayView& frame_;
    Region region_;
    double sky_ = 0;
    double noise_ = 1;
};

}  // namespace

GuiderStar BrightestStarIn(const GrayView& frame, const GuiderRect& roi) {
    if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 || roi.width <= 0 ||
        roi.height <= 0) {
        return {};
    }
    Region region;
    region.left = std::clamp(roi.x, 0, frame.width);
    region.top = std::clamp(roi.y, 0, frame.height);
    // The sum is formed in long long so that x + width cannot overflow int before clamping.
    region.right = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(roi.x) + roi.width, 0, frame.width));
    region.bottom = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(roi.y) + roi.height, 0, frame.height));
    if (region.right <= region.left || region.bottom <= region.top) {
        return {};
    }
    return Search(frame, region).Run();
}

}  // namespace corvale
