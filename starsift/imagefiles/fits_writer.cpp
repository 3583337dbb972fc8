#include "fits_writer.h"

#include <fitsio.h>

#include <string>
#include <system_error>
#include <vector>

namespace starsift {
namespace {

int ImageTypeOf(int bitpix) {
    switch (bitpix) {
        case 8:
            return BYTE_IMG;
        case 16:
            return SHORT_IMG;
        case -32:
            return FLOAT_IMG;
        default:
            return 0;
    }
}

// CFITSIO wants a mutable C string for keywords and values.
std::vector<char> Mutable(const std::string& text) {
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

int WriteCard(fitsfile* file, const FitsCard& card) {
    int status = 0;
    std::vector<char> keyword = Mutable(card.keyword);
    std::vector<char> comment = Mutable(card.comment);
    char* commentText = card.comment.empty() ? nullptr : comment.data();
    switch (card.kind) {
        case FitsCardKind::Integer:
            fits_write_key_lng(file, keyword.data(), static_cast<LONGLONG>(card.integer),
                               commentText, &status);
            break;
        case FitsCardKind::Real:
            fits_write_key_fixdbl(file, keyword.data(), card.real, card.decimals, commentText,
                                  &status);
            if (status != 0) {
                // A value too long for fixed notation still fits in exponent form.
                status = 0;
                fits_write_key_dbl(file, keyword.data(), card.real, 15, commentText, &status);
            }
            break;
        case FitsCardKind::Text: {
            std::vector<char> value = Mutable(card.text);
            fits_write_key_str(file, keyword.data(), value.data(), commentText, &status);
            break;
        }
        case FitsCardKind::Comment: {
            std::vector<char> text = Mutable(card.text);
            fits_write_comment(file, text.data(), &status);
            break;
        }
    }
    return status;
}

// fits_create_img adds EXTEND and two commentary cards after the mandatory ones; the header of
// a single image carries only the cards the image lists.
int RemoveAddedCards(fitsfile* file) {
    int status = 0;
    int count = 0;
    fits_get_hdrspace(file, &count, nullptr, &status);
    for (int record = count; record > 5 && status == 0; --record) {
        fits_delete_record(file, record, &status);
    }
    return status;
}

}  // namespace

bool WriteFitsImage(const FitsImage& image, const std::filesystem::path& path) {
    const int imageType = ImageTypeOf(image.bitpix);
    const size_t count = static_cast<size_t>(image.width > 0 ? image.width : 0) *
                         static_cast<size_t>(image.height > 0 ? image.height : 0);
    if (imageType == 0 || count == 0 || image.pixels.size() != count) {
        return false;
    }
    // The leading '!' makes CFITSIO replace an existing file. Appended rather than written as
    // "!" + path: g++ 12 at -O3 reports a false overlap (-Wrestrict) inside that operator+.
    std::string target = "!";
    target += path.native();
    std::vector<char> name = Mutable(target);
    fitsfile* file = nullptr;
    int status = 0;
    if (fits_create_file(&file, name.data(), &status) != 0) {
        return false;
    }
    long axes[2] = {image.width, image.height};
    fits_create_img(file, imageType, 2, axes, &status);
    if (status == 0) {
        status = RemoveAddedCards(file);
    }
    for (const FitsCard& card : image.cards) {
        if (status != 0) {
            break;
        }
        status = WriteCard(file, card);
    }
    if (status == 0) {
        std::vector<float> pixels = image.pixels;  // CFITSIO takes a mutable buffer
        fits_write_img(file, TFLOAT, 1, static_cast<LONGLONG>(count), pixels.data(), &status);
    }
    int closeStatus = 0;
    fits_close_file(file, &closeStatus);
    if (status != 0 || closeStatus != 0) {
        std::error_code error;
        std::filesystem::remove(path, error);
        return false;
    }
    return true;
}

}  // namespace starsift
