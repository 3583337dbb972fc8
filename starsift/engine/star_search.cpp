/*
 * Locates a star in an 8-bit gray image, then measures its centroid. FindStar scans each interior
 * row for the best 3 x 3 weighted score among threshold candidates, using a branch-free row
 * maximum and a second pass only on rows that beat the best so far. FindLockedStar scores each
 * pixel inside a circle around a lock position, with no threshold, and moves the lock to the best
 * one. RegionCentroid takes the centroid, weighted by excess over the background, of the
 * above-threshold pixels in a box around the record's position, and sets found.
 */
#include "star_search.h"

#include <algorithm>
#include <cmath>

#include "box_clamp.h"

namespace starsift {
namespace {

// 3 x 3 weighted sum with weights 8/16 (centre), 2/16 (edges) and 1/16 (corners).
float Score(const uint8_t* p, int width) {
    // Reads every neighbour of p, so p needs one pixel on each side; callers stay two pixels from
    // the edges.
    const int edges = p[-1] + p[1] + p[-width] + p[width];
    const int corners = p[-width - 1] + p[-width + 1] + p[width - 1] + p[width + 1];
    return 0.5f * p[0] + 0.125f * static_cast<float>(edges) + 0.0625f * static_cast<float>(corners);
}

// Best masked score of one row, in sixteenths (8 centre, 2 per edge, 1 per corner), without
// branches so that noisy frames with many candidates cost no more than dark ones.
int RowBestScore(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int from, int to,
                 int atLeast, int above) {
    // 16-bit lanes hold every score (at most 16 x 255) and double the vector width.
    const int16_t least = static_cast<int16_t>(atLeast);
    const int16_t over = static_cast<int16_t>(above);
    int16_t best = 0;
    // candidate is 0 or 1, so masked is the score or 0; the largest score, 16 x 255 = 4080, fits
    // in int16. A row without candidates yields 0.
    for (int c = from; c <= to; ++c) {
        const int16_t centre = mid[c];
        const int16_t left = mid[c - 1];
        const int16_t right = mid[c + 1];
        const int16_t top = up[c];
        const int16_t bottom = down[c];
        const int16_t candidate =
            static_cast<int16_t>((centre >= least) & ((left >= over) | (right >= over) |
                                                      (top >= over) | (bottom >= over)));
        const int16_t corners =
            static_cast<int16_t>(up[c - 1] + up[c + 1] + down[c - 1] + down[c + 1]);
        const int16_t score =
            static_cast<int16_t>(8 * centre + 2 * (left + right + top + bottom) + corners);
        const int16_t masked = static_cast<int16_t>(candidate * score);
        best = masked > best ? masked : best;
    }
    return best;
}

// Uses the same test and score as RowBestScore, so the leftmost column with the row's best score
// is returned; from is returned only when none matches.
int FirstColumnWithScore(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int from,
                         int to, int atLeast, int above, int wanted) {
    for (int c = from; c <= to; ++c) {
        const bool candidate = mid[c] >= atLeast && (mid[c - 1] >= above || mid[c + 1] >= above ||
                                                     up[c] >= above || down[c] >= above);
        const int score = 8 * mid[c] + 2 * (mid[c - 1] + mid[c + 1] + up[c] + down[c]) +
                          (up[c - 1] + up[c + 1] + down[c - 1] + down[c + 1]);
        if (candidate && score == wanted) {
            return c;
        }
    }
    return from;
}

}  // namespace

void FindStar(CFrameImage& gray) {
    const int width = gray.width;
    const int height = gray.height;
    // Gray bytes never pass a threshold above 256; clamping keeps the integer forms defined.
    const float threshold = std::clamp(gray.threshold, -1.0f, 257.0f);
    // Integer forms of "p >= threshold" and "neighbour > threshold".
    const int atLeast = static_cast<int>(std::ceil(threshold));
    // Threshold 20.3 gives atLeast 21 and above 21; threshold 20 gives atLeast 20 and above 21.
    const int above = static_cast<int>(std::floor(threshold)) + 1;
    // Scores are compared in sixteenths: the weights 8/16, 2/16 and 1/16 make them exact.
    int best = 0;
    int bestX = -1;
    int bestY = -1;
    // Rows and columns from 2 to size - 3 keep every 3 x 3 read inside the image.
    for (int row = 2; row <= height - 3; ++row) {
        const uint8_t* mid = gray.data + static_cast<size_t>(row) * static_cast<size_t>(width);
        const uint8_t* up = mid - width;
        const uint8_t* down = mid + width;
        const int rowBest = RowBestScore(up, mid, down, 2, width - 3, atLeast, above);
        // The strict comparison keeps the earliest row on ties, and rows scoring 0 never set a
        // position.
        if (rowBest > best) {
            best = rowBest;
            bestX = FirstColumnWithScore(up, mid, down, 2, width - 3, atLeast, above, rowBest);
            bestY = row;
        }
    }
    if (bestX < 0) {
        gray.star.value = 0.0f;
        return;
    }
    // The score goes back from sixteenths: best 1600 gives value 100.
    gray.star.Set(static_cast<float>(bestX), static_cast<float>(bestY),
                  static_cast<float>(best) / 16.0f);
}

void FindLockedStar(CFrameImage& gray, int& lockX, int& lockY, int radius) {
    const long long lx = lockX;
    const long long ly = lockY;
    const long long r = radius;
    const long long r2 = r * r;
    // The scan box reaches one pixel beyond the radius and is clamped two pixels from the edges;
    // the circle test below then picks the pixels.
    const long long column0 = std::max(lx - r - 1, 2LL);
    const long long column1 = std::min(lx + r + 1, static_cast<long long>(gray.width) - 3);
    const long long row0 = std::max(ly - r - 1, 2LL);
    const long long row1 = std::min(ly + r + 1, static_cast<long long>(gray.height) - 3);
    float best = 0.0f;
    long long bestX = 0;
    long long bestY = 0;
    for (long long row = row0; row < row1; ++row) {
        const long long dy2 = (row - ly) * (row - ly);
        const uint8_t* line = gray.data + row * gray.width;
        for (long long column = column0; column < column1; ++column) {
            if ((column - lx) * (column - lx) + dy2 > r2) {
                continue;
            }
            const float score = Score(line + column, gray.width);
            // Ties keep the first pixel in scan order; if every score is 0, best stays 0.
            if (score > best) {
                best = score;
                bestX = column;
                bestY = row;
            }
        }
    }
    if (best > 0.0f) {
        gray.star.Set(static_cast<float>(bestX), static_cast<float>(bestY), best);
        lockX = static_cast<int>(bestX);
        lockY = static_cast<int>(bestY);
    } else {
        // Nothing scored above 0: the record goes to (0, 0) with value 0 and the lock is not
        // moved.
        gray.star.Set(0.0f, 0.0f, 0.0f);
    }
}

void RegionCentroid(CFrameImage& gray, int box) {
    const PixelSpan columns =
        ClampedBox(static_cast<int>(gray.star.x), box, gray.width, gray.width - 1);
    const PixelSpan rows =
        ClampedBox(static_cast<int>(gray.star.y), box, gray.height, gray.height - 1);
    const int x0 = columns.from;
    const int x1 = columns.to;
    const int y0 = rows.from;
    const int y1 = rows.to;
    const double mean = gray.bkgMean;
    // A pixel counts when it lies above the threshold, expressed as its excess over the mean.
    const double limit = static_cast<double>(gray.threshold) - mean;
    double sum = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    int count = 0;
    // The spans' upper ends are exclusive: rows y0 to y1 - 1, columns x0 to x1 - 1.
    for (int row = y0; row < y1; ++row) {
        const uint8_t* line =
            gray.data + static_cast<size_t>(row) * static_cast<size_t>(gray.width);
        for (int column = x0; column < x1; ++column) {
            const double d = line[column] - mean;
            if (d > limit) {
                sum += d;
                sumX += column * d;
                sumY += row * d;
                ++count;
            }
        }
    }
    StarRecord& star = gray.star;
    // Position is the excess-weighted mean and value the total excess; without counted pixels the
    // record becomes (-1, -1) with found false.
    if (count > 0 && sum > 0.0) {
        star.Set(static_cast<float>(sumX / sum), static_cast<float>(sumY / sum),
                 static_cast<float>(sum));
        star.signalPixels = count;
        star.found = true;
    } else {
        star.Set(-1.0f, -1.0f, 0.0f);
        star.signalPixels = 0;
        star.found = false;
    }
}

}  // namespace starsift
