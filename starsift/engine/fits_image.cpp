/*
 * Finds a header card by keyword; Find returns the first card with that keyword, or null when none
 * has it.
 */
#include "fits_image.h"

namespace starsift {

const FitsCard* FitsImage::Find(const std::string& keyword) const {
    for (const FitsCard& card : cards) {
        if (card.keyword == keyword) {
            return &card;
        }
    }
    return nullptr;
}

}  // namespace starsift
