#pragma once

#include <string>
#include <vector>

#include "fits_image.h"

namespace starsift {

// Everything the header of the dumped frame says.
struct FitsHeaderValues {
    float frameRate = 0.0f;
    float focalLength = 0.0f;  // millimetres
    float aperture = 0.0f;     // millimetres
    float pixelSize = 0.0f;    // micrometres
    std::string telescope;
    std::string observer;
    std::string dateObs;   // UTC, "YYYY-MM-DDThh:mm:ss.sss"
    std::string software;  // "Corvale_6.1.0"
    float raHours = 0.0f;
    float decDegrees = 0.0f;
    float westAngle = 0.0f;  // radians
    float northAngle = 0.0f;
    int width = 0;
    int height = 0;
    bool int60 = false;
    bool starLock = false;
};

// The cards after the mandatory ones, in file order. Values that FITS cannot hold (infinite
// or undefined, e.g. scales while the focal length is 0) are left out.
std::vector<FitsCard> BuildFitsCards(const FitsHeaderValues& values);

// A header text as FITS allows it: printable ASCII only, at most 68 characters, no trailing
// blanks.
std::string FitsText(const std::string& text);

}  // namespace starsift
