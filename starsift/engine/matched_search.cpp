/*
 * Finds the brightest star-sized spot by summing boxes of clipped pixels, so the decision rests on
 * a star's total light rather than on one pixel. FindStar keeps one running sum per column over
 * the box's rows and slides it down one row at a time. For each centre row, RowBestOfSide scans
 * the box sums of consecutive columns through fixed-side templates. FindLockedStar sums each box
 * directly, but only at centres inside a circle around the lock position. Both searches clip
 * pixels at PixelCap and write their answer into gray.star. The column sums are reused from call
 * to call and only ever grow.
 */
#include "matched_search.h"

#include <algorithm>
#include <cmath>

namespace starsift {
namespace {

// Largest box sum of one row from the column sums, and the first column holding a wanted sum.
// Fixed sides let the compiler unroll and vectorise the sums.
// Sums stay in 16 bits (at most 81 x 255) to fill the vector lanes.
template <int Side>
int RowMax(const uint16_t* sums, int from, int to) {
    // Column c sums sums[c - half] to sums[c + half], so callers keep |from| at or above half and
    // |to| at most width - 1 - half. The maximum starts at 0.
    constexpr int half = Side / 2;
    uint16_t best = 0;
    for (int c = from; c <= to; ++c) {
        uint16_t s = 0;
        for (int j = -half; j <= half; ++j) {
            s = static_cast<uint16_t>(s + sums[c + j]);
        }
        best = s > best ? s : best;
    }
    return best;
}

// A second pass returns the leftmost column whose sum equals |wanted|, so ties go to the left. It
// returns |from| when no column matches.
template <int Side>
int FirstColumnWith(const uint16_t* sums, int from, int to, int wanted) {
    constexpr int half = Side / 2;
    for (int c = from; c <= to; ++c) {
        int s = 0;
        for (int j = -half; j <= half; ++j) {
            s += sums[c + j];
        }
        if (s == wanted) {
            return c;
        }
    }
    return from;
}

template <int Side>
int RowBest(const uint16_t* sums, int from, int to, int& bestColumn, int toBeat) {
    const int best = RowMax<Side>(sums, from, to);
    // The column is searched only when this row beats |toBeat|; otherwise |bestColumn| keeps the
    // value the caller set.
    if (best > toBeat) {
        bestColumn = FirstColumnWith<Side>(sums, from, to, best);
    }
    return best;
}

int RowBestOfSide(int side, const uint16_t* sums, int from, int to, int& bestColumn, int toBeat) {
    // Sides other than 3, 5 and 7 use the 9 template. FindStar passes only odd sides from 3 to 9.
    switch (side) {
        case 3:
            return RowBest<3>(sums, from, to, bestColumn, toBeat);
        case 5:
            return RowBest<5>(sums, from, to, bestColumn, toBeat);
        case 7:
            return RowBest<7>(sums, from, to, bestColumn, toBeat);
        default:
            return RowBest<9>(sums, from, to, bestColumn, toBeat);
    }
}

// No bounds checks: the caller keeps the whole box inside the frame.
int BoxSum(const CFrameImage& gray, int column, int row, int half, uint8_t cap) {
    int s = 0;
    for (int r = row - half; r <= row + half; ++r) {
        const uint8_t* line = gray.data + static_cast<size_t>(r) * static_cast<size_t>(gray.width);
        for (int c = column - half; c <= column + half; ++c) {
            s += std::min(line[c], cap);
        }
    }
    return s;
}

}  // namespace

uint8_t PixelCap(const CFrameImage& gray) {
    // For example, mean 20 with deviation 3 gives a cap of 50. Deviations below 1 count as 1, so
    // mean 20 with deviation 0.5 gives 30.
    const double cap = static_cast<double>(gray.bkgMean) +
                       kPixelCapDeviations * std::max(1.0, static_cast<double>(gray.bkgSd));
    return static_cast<uint8_t>(std::clamp(cap, 0.0, 255.0));
}

int MatchedBoxSide(float sigma) {
    // A NaN or infinite sigma falls back to 1.5. Half-sides are rounded from 1.4 sigma and kept
    // from 1 to 4; for example, sigma 2 gives 2.8, then 3, then side 7.
    const float s = std::isfinite(sigma) ? std::clamp(sigma, 0.0f, 10.0f) : 1.5f;
    const int half = std::clamp(static_cast<int>(std::lround(1.4f * s)), 1, 4);
    return 2 * half + 1;
}

void MatchedStarSearch::Reserve(int width) {
    if (width > 0 && columnSums_.size() < static_cast<size_t>(width)) {
        columnSums_.resize(static_cast<size_t>(width));
    }
}

void MatchedStarSearch::FindStar(CFrameImage& gray, int k, int boxSide) {
    const int width = gray.width;
    const int height = gray.height;
    // The OR with 1 makes the side odd, so 4 becomes 5.
    const int side = std::clamp(boxSide | 1, 3, 9);
    const int half = side / 2;
    // The two-pixel border of the plain search, and the whole box inside the frame.
    const int first = std::max(2, half);
    const int lastColumn = std::min(width - 3, width - 1 - half);
    const int lastRow = std::min(height - 3, height - 1 - half);
    // The previous position is left in place; only the value is cleared.
    if (gray.data == nullptr || lastColumn < first || lastRow < first) {
        gray.star.value = 0.0f;
        return;
    }
    Reserve(width);
    const uint8_t cap = PixelCap(gray);
    uint16_t* sums = columnSums_.data();
    std::fill(sums, sums + width, uint16_t{0});
    const auto row = [&gray, width](int r) {
        return gray.data + static_cast<size_t>(r) * static_cast<size_t>(width);
    };
    // Rows first - half to first + half - 1 are added first; the row added below completes the box
    // for the first centre.
    for (int r = first - half; r < first + half; ++r) {
        const uint8_t* line = row(r);
        for (int c = 0; c < width; ++c) {
            sums[c] = static_cast<uint16_t>(sums[c] + std::min(line[c], cap));
        }
    }
    const double area = static_cast<double>(side) * side;
    // side times bkgSd is the deviation of a sum of side squared independent pixels. For example,
    // side 5, mean 20, deviation 3 and k 20 give 500 + 75 = 575.
    const double limit = area * gray.bkgMean + (k / 4.0) * side * static_cast<double>(gray.bkgSd);
    int best = -1;
    int bestX = -1;
    int bestY = -1;
    const uint8_t* entering = row(first + half);
    for (int c = 0; c < width; ++c) {
        sums[c] = static_cast<uint16_t>(sums[c] + std::min(entering[c], cap));
    }
    for (int centre = first; centre <= lastRow; ++centre) {
        int column = first;
        const int rowBest = RowBestOfSide(side, sums, first, lastColumn, column, best);
        // The strict comparison keeps the earliest row on ties, and passing best as toBeat skips
        // the column search on rows that do not improve.
        if (rowBest > best) {
            best = rowBest;
            bestX = column;
            bestY = centre;
        }
        // Stopping here avoids sliding onto a row past lastRow + half.
        if (centre == lastRow) {
            break;
        }
        // One pass moves the box down a row.
        const uint8_t* leaving = row(centre - half);
        const uint8_t* next = row(centre + half + 1);
        for (int c = 0; c < width; ++c) {
            sums[c] =
                static_cast<uint16_t>(sums[c] + std::min(next[c], cap) - std::min(leaving[c], cap));
        }
    }
    if (bestX < 0 || best <= limit) {
        gray.star.value = 0.0f;
        return;
    }
    // The score is the mean clipped level in the box, the sum divided by the box area.
    gray.star.Set(static_cast<float>(bestX), static_cast<float>(bestY),
                  static_cast<float>(best / area));
}

void MatchedStarSearch::FindLockedStar(CFrameImage& gray, int& lockX, int& lockY, int radius,
                                       int boxSide) const {
    const int half = std::clamp(boxSide | 1, 3, 9) / 2;
    // 64-bit values keep the squared distances and bounds from overflowing for large radii or lock
    // positions.
    const long long lx = lockX;
    const long long ly = lockY;
    const long long r = radius;
    const long long r2 = r * r;
    const long long first = std::max(2, half);
    const long long column0 = std::max(lx - r - 1, first);
    const long long column1 =
        std::min(lx + r + 1, static_cast<long long>(std::min(gray.width - 3, gray.width - half)));
    const long long row0 = std::max(ly - r - 1, first);
    const long long row1 =
        std::min(ly + r + 1, static_cast<long long>(std::min(gray.height - 3, gray.height - half)));
    const uint8_t cap = PixelCap(gray);
    int best = 0;
    long long bestX = 0;
    long long bestY = 0;
    // Scans the bounding square with exclusive upper bounds and skips centres outside the circle.
    // The strict > keeps the first maximum in row order.
    for (long long row = row0; row < row1; ++row) {
        for (long long column = column0; column < column1; ++column) {
            if ((column - lx) * (column - lx) + (row - ly) * (row - ly) > r2) {
                continue;
            }
            const int s = BoxSum(gray, static_cast<int>(column), static_cast<int>(row), half, cap);
            if (s > best) {
                best = s;
                bestX = column;
                bestY = row;
            }
        }
    }
    // When no box sums above 0, the star is zeroed and the lock position is left unchanged.
    if (best > 0) {
        const double area = (2.0 * half + 1) * (2.0 * half + 1);
        gray.star.Set(static_cast<float>(bestX), static_cast<float>(bestY),
                      static_cast<float>(best / area));
        lockX = static_cast<int>(bestX);
        lockY = static_cast<int>(bestY);
    } else {
        gray.star.Set(0.0f, 0.0f, 0.0f);
    }
}

}  // namespace starsift
