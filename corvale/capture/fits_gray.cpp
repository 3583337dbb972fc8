/*
 * Decodes a FITS image held in memory into an 8-bit gray frame through CFITSIO's memory-file
 * interface. The bytes are copied and opened read-only, then checked to be a single 2-D image. The
 * pixels are read as doubles and scaled to 0..255 row by row, without flipping. The image is
 * written only after every step has succeeded; each failure sets error to a message starting "FITS
 * image:".
 */
#include "corvale/capture/fits_gray.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvale {

namespace {

std::string FitsError(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return std::string("FITS image: ") + text;
}

}  // namespace

bool DecodeFitsGray8(const void* bytes, std::size_t size, GrayImage& image, std::string* error) {
    if (bytes == nullptr || size == 0) {
        *error = "FITS image: empty";
        return false;
    }
    // CFITSIO reads a memory file in place; the copy keeps the caller's bytes untouched.
    std::vector<char> copy(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    void* memory = copy.data();
    std::size_t memorySize = copy.size();
    fitsfile* file = nullptr;
    int status = 0;
    if (fits_open_memfile(&file, "frame.fits", READONLY, &memory, &memorySize, 0, nullptr,
                          &status) != 0) {
        *error = FitsError(status);
        return false;
    }
    int bitpix = 0;
    int axes = 0;
    long sizes[3] = {0, 0, 0};
    // At most three axes are read, and a third axis of length 1 is accepted as a single plane.
    // Each side is limited to 65536 so the int width and height stay in range. If this parameter
    // read fails, the shape test is skipped and the error is reported after the close.
    fits_get_img_param(file, 3, &bitpix, &axes, sizes, &status);
    if (status == 0 && (axes < 2 || (axes == 3 && sizes[2] != 1) || sizes[0] <= 0 ||
                        sizes[1] <= 0 || sizes[0] > 65536 || sizes[1] > 65536)) {
        fits_close_file(file, &status);
        *error = "FITS image: not a single 2-D image";
        return false;
    }
    const std::size_t count =
        static_cast<std::size_t>(sizes[0]) * static_cast<std::size_t>(sizes[1]);
    std::vector<double> values(count);
    if (status == 0) {
        long first[3] = {1, 1, 1};
        fits_read_pix(file, TDOUBLE, first, static_cast<LONGLONG>(count), nullptr, values.data(),
                      nullptr, &status);
    }
    int closeStatus = 0;
    // The close uses its own status so that the read's error, not the close's, is the one
    // reported.
    fits_close_file(file, &closeStatus);
    if (status != 0) {
        *error = FitsError(status);
        return false;
    }
    // 8-bit data maps one to one, and any other depth is divided by 256. Example: a 16-bit value
    // of 1000 scales to 3.906 and stores 3, because the cast truncates. A value of 70000 clips to
    // 255, and NaN or infinity becomes 0.
    const double scale = std::abs(bitpix) == 8 ? 1.0 : 1.0 / 256.0;
    image.width = static_cast<int>(sizes[0]);
    image.height = static_cast<int>(sizes[1]);
    image.gray.resize(count);
    for (int row = 0; row < image.height; ++row) {
        const double* in =
            values.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width);
        std::uint8_t* out = image.gray.data() +
                            static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width);
        for (int x = 0; x < image.width; ++x) {
            const double v = in[x] * scale;
            out[x] = static_cast<std::uint8_t>(std::isfinite(v) ? std::clamp(v, 0.0, 255.0) : 0.0);
        }
    }
    return true;
}

}  // namespace corvale
