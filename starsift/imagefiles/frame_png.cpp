/*
 * Saves a BGRx frame as PNG by copying each row, at the given stride, into an RGB32 QImage and
 * letting Qt encode it.
 */
#include "frame_png.h"

#include <QFile>
#include <QImage>

namespace starsift {

bool WriteBgrxFramePng(const uint8_t* data, size_t size, int width, int height, int stride,
                       const std::filesystem::path& pngFile) {
    if (data == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t step = stride == 0 ? rowBytes : static_cast<size_t>(stride);
    // The last row needs only rowBytes, not a full stride. Example: width 100, stride 512, height
    // 3 needs 512 * 2 + 400 = 1424 bytes.
    if (stride < 0 || step < rowBytes || size < step * static_cast<size_t>(height - 1) + rowBytes) {
        return false;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = data + step * static_cast<size_t>(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4) {
            // Bytes come as blue, green, red, and the fourth byte of each pixel is dropped.
            out[x] = qRgb(in[2], in[1], in[0]);
        }
    }
    return image.save(QFile::decodeName(pngFile.c_str()), "PNG");
}

}  // namespace starsift
