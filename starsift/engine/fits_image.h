#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace starsift {

enum class FitsCardKind { Integer, Real, Text, Comment };

// One header card after the mandatory ones. Real values carry the number of decimals they are
// written with; a comment card carries its text only.
struct FitsCard {
    std::string keyword;
    FitsCardKind kind = FitsCardKind::Integer;
    long long integer = 0;
    double real = 0.0;
    int decimals = 6;
    std::string text;
    std::string comment;
};

// A FITS primary image as the engine hands it to a writer: the pixels row by row in the
// engine image's row order, and the cards that follow SIMPLE, BITPIX, NAXIS, NAXIS1 and NAXIS2
// (which the writer derives from bitpix and the size).
struct FitsImage {
    int bitpix = -32;
    int width = 0;
    int height = 0;
    std::vector<float> pixels;
    std::vector<FitsCard> cards;

    const FitsCard* Find(const std::string& keyword) const;
};

// Writes a FITS file; false when it refused the image or could not create the file. The
// engine links no FITS library: the host plugs one in.
using FitsWriter = std::function<bool(const FitsImage& image, const std::filesystem::path& path)>;

}  // namespace starsift
