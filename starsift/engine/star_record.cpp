/*
 * Fills a StarRecord from a position and value, plus rounded copies.
 */
#include "star_record.h"

namespace starsift {

void StarRecord::Set(float newX, float newY, float newValue) {
    x = newX;
    y = newY;
    value = newValue;
    // Adding 0.5 and truncating rounds positives (3.6 to 4), but -1 becomes 0.
    ix = static_cast<int>(newX + 0.5f);
    iy = static_cast<int>(newY + 0.5f);
    ival = static_cast<int>(newValue + 0.5f);
    noise = 1.0f;
    saturated = false;
    found = !(newValue > 0.0f);
}

void StarRecord::SetEmpty() {
    Set(-1.0f, -1.0f, 0.0f);
    snr = 0.0f;
    signalPixels = 0;
    found = false;
}

}  // namespace starsift
