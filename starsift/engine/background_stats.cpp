/*
 * Estimates an image's background mean and standard deviation from frame-shaped bands that leave
 * the interior out, either around the whole image or around a box centred on the current star.
 * Moments accumulates a sum and a sum of squares in double. StoreMoments writes the resulting
 * bkgMean and bkgSd onto the image, and SetThreshold later reads them, so one of the statistics
 * calls must come before SetThreshold. Each entry point switches on the element kind to run the
 * templates for 32-bit integer, float or byte pixels.
 */
#include "background_stats.h"

#include <cmath>

#include "box_clamp.h"

namespace starsift {
namespace {

struct Moments {
    double sum = 0.0;
    double sumSquares = 0.0;
    long long count = 0;

    void Add(double v) {
        sum += v;
        sumSquares += v * v;
        ++count;
    }
};

void StoreMoments(CFrameImage& image, const Moments& m) {
    if (m.count == 0) {
        image.bkgMean = 0.0f;
        // With no samples the spread is set to 1 rather than 0, so a later SetThreshold still gets
        // a non-zero standard deviation.
        image.bkgSd = 1.0f;
        return;
    }
    const double mean = m.sum / static_cast<double>(m.count);
    // Single-pass variance E[v²] − mean². On flat regions rounding can make it slightly negative,
    // which would make sqrt return NaN.
    double variance = m.sumSquares / static_cast<double>(m.count) - mean * mean;
    if (variance < 0.0) {
        variance = 0.0;
    }
    image.bkgMean = static_cast<float>(mean);
    image.bkgSd = static_cast<float>(std::sqrt(variance));
}

template <typename T>
void AddBand(const CFrameImage& image, int row0, int row1, int col0, int col1, int stepBy,
             Moments& m) {
    const T* pixels = image.Pixels<T>();
    // Bands are half-open, with row0 and col0 included and row1 and col1 excluded. A stepBy of 2
    // samples every second row and column.
    for (int row = row0; row < row1; row += stepBy) {
        const T* line = pixels + static_cast<size_t>(row) * static_cast<size_t>(image.width);
        for (int column = col0; column < col1; column += stepBy) {
            m.Add(static_cast<double>(line[column]));
        }
    }
}

template <typename T>
Moments BorderMoments(const CFrameImage& image) {
    const int w = image.width;
    const int h = image.height;
    // Band edges sit at 12.5% and 77.5% of each side: for h = 1000, top = 125 and bottom = 775.
    // The rectangle between them is not sampled.
    const int top = static_cast<int>(0.125 * h);
    const int bottom = static_cast<int>(0.775 * h);
    const int left = static_cast<int>(0.125 * w);
    const int right = static_cast<int>(0.775 * w);
    Moments m;
    // A 2-pixel margin is skipped at every image edge. The top and bottom bands span the full
    // width, and the side bands cover only the rows between them, so no pixel is counted twice.
    AddBand<T>(image, 2, top, 2, w - 2, 2, m);
    AddBand<T>(image, bottom, h - 2, 2, w - 2, 2, m);
    AddBand<T>(image, top, bottom, 2, left, 2, m);
    AddBand<T>(image, top, bottom, right, w - 2, 2, m);
    return m;
}

template <typename T>
Moments BoxMoments(const CFrameImage& image, int x0, int x1, int y0, int y1) {
    const int bw = x1 - x0;
    const int bh = y1 - y0;
    // The same proportions are used relative to the box: for a 32-pixel box at y0 = 100, top = 104
    // and bottom = 124.
    const int top = static_cast<int>(y0 + 0.125 * bh);
    const int bottom = static_cast<int>(y0 + 0.775 * bh);
    const int left = static_cast<int>(x0 + 0.125 * bw);
    const int right = static_cast<int>(x0 + 0.775 * bw);
    Moments m;
    // Inside a star box every pixel of the bands is used, not every second one.
    AddBand<T>(image, y0, top, x0, x1, 1, m);
    AddBand<T>(image, bottom, y1, x0, x1, 1, m);
    AddBand<T>(image, top, bottom, x0, left, 1, m);
    AddBand<T>(image, top, bottom, right, x1, 1, m);
    return m;
}

}  // namespace

void BorderStats(CFrameImage& image) {
    if (image.data == nullptr) {
        StoreMoments(image, Moments{});
        return;
    }
    // The switch has no default, so an element kind outside these three leaves bkgMean and bkgSd
    // as they were.
    switch (image.elementKind) {
        case ElementKind::SignedInt32:
            StoreMoments(image, BorderMoments<int32_t>(image));
            return;
        case ElementKind::Float32:
            StoreMoments(image, BorderMoments<float>(image));
            return;
        case ElementKind::UnsignedByte:
            StoreMoments(image, BorderMoments<uint8_t>(image));
            return;
    }
}

void SetThreshold(CFrameImage& image, int k) {
    // k is in quarters of a standard deviation: with k = 12, mean 100 and sd 5, the threshold is
    // 3*5 + 100 + 1 = 116.
    image.threshold = (static_cast<float>(k) / 4.0f) * image.bkgSd + image.bkgMean + 1.0f;
    image.lowLevel = image.bkgMean - image.bkgSd;
}

void LocalStats(CFrameImage& image, int box) {
    if (image.data == nullptr) {
        StoreMoments(image, Moments{});
        return;
    }
    // The star position is truncated to whole pixels. Passing the image size as endLimit keeps the
    // box end inside the image.
    const PixelSpan columns =
        ClampedBox(static_cast<int>(image.star.x), box, image.width, image.width);
    const PixelSpan rows =
        ClampedBox(static_cast<int>(image.star.y), box, image.height, image.height);
    const int x0 = columns.from;
    const int x1 = columns.to;
    const int y0 = rows.from;
    const int y1 = rows.to;
    switch (image.elementKind) {
        case ElementKind::SignedInt32:
            StoreMoments(image, BoxMoments<int32_t>(image, x0, x1, y0, y1));
            return;
        case ElementKind::Float32:
            StoreMoments(image, BoxMoments<float>(image, x0, x1, y0, y1));
            return;
        case ElementKind::UnsignedByte:
            StoreMoments(image, BoxMoments<uint8_t>(image, x0, x1, y0, y1));
            return;
    }
}

float PixelValue(const CFrameImage& image, int column, int row) {
    // Row-major index with no range check, so callers must pass column in [0, width) and row in
    // [0, height).
    const size_t index =
        static_cast<size_t>(row) * static_cast<size_t>(image.width) + static_cast<size_t>(column);
    switch (image.elementKind) {
        case ElementKind::SignedInt32:
            return static_cast<float>(image.Pixels<int32_t>()[index]);
        case ElementKind::Float32:
            return image.Pixels<float>()[index];
        case ElementKind::UnsignedByte:
            // Byte images fall through to index the raw data directly.
            break;
    }
    return static_cast<float>(image.data[index]);
}

}  // namespace starsift
