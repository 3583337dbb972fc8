#include "star_search.h"

#include <algorithm>
#include <cmath>

namespace starsift {
namespace {

// 3 x 3 weighted sum with weights 8/16 (centre), 2/16 (edges) and 1/16 (corners).
float Score(const uint8_t* p, int width) {
    const int edges = p[-1] + p[1] + p[-width] + p[width];
    const int corners = p[-width - 1] + p[-width + 1] + p[width - 1] + p[width + 1];
    return 0.5f * p[0] + 0.125f * static_cast<float>(edges) + 0.0625f * static_cast<float>(corners);
}

void ClampBox(int centre, int box, int size, int& from, int& to) {
    from = centre - box / 2;
    if (from < 0) {
        from = 0;
    } else if (from >= size - 1) {
        from = size - 2;
    }
    to = from + box;
    if (to < 0) {
        to = 0;
    } else if (to >= size) {
        to = size - 1;
    }
    from = std::max(from, 0);
}

}  // namespace

void FindStar(CFrameImage& gray) {
    const int width = gray.width;
    const int height = gray.height;
    // Gray bytes never pass a threshold above 256; clamping keeps the integer forms defined.
    const float threshold = std::clamp(gray.threshold, -1.0f, 257.0f);
    // Integer forms of "p >= threshold" and "neighbour > threshold".
    const int atLeast = static_cast<int>(std::ceil(threshold));
    const int above = static_cast<int>(std::floor(threshold)) + 1;
    float best = 0.0f;
    int bestX = -1;
    int bestY = -1;
    for (int row = 2; row <= height - 3; ++row) {
        const uint8_t* line = gray.data + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int column = 2; column <= width - 3; ++column) {
            const uint8_t* p = line + column;
            if (*p < atLeast) {
                continue;
            }
            if (p[-1] < above && p[1] < above && p[-width] < above && p[width] < above) {
                continue;
            }
            const float score = Score(p, width);
            if (score > best) {
                best = score;
                bestX = column;
                bestY = row;
            }
        }
    }
    if (bestX < 0) {
        gray.star.value = 0.0f;
        return;
    }
    gray.star.Set(static_cast<float>(bestX), static_cast<float>(bestY), best);
}

void FindLockedStar(CFrameImage& gray, int& lockX, int& lockY, int radius) {
    const long long lx = lockX;
    const long long ly = lockY;
    const long long r = radius;
    const long long r2 = r * r;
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
        gray.star.Set(0.0f, 0.0f, 0.0f);
    }
}

void RegionCentroid(CFrameImage& gray, int box) {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    ClampBox(static_cast<int>(gray.star.x), box, gray.width, x0, x1);
    ClampBox(static_cast<int>(gray.star.y), box, gray.height, y0, y1);
    const double mean = gray.bkgMean;
    const double limit = static_cast<double>(gray.threshold) - mean;
    double sum = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    int count = 0;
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
