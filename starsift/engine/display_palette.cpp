/*
 * Fills a 256-entry table of 0xRRGGBB colours for the zoom box, either gray or a
 * blue-to-green-to-red ramp, optionally with black iso-line bands. Build records the settings it
 * used so that Update can skip rebuilding. The constructor's Build(0, 0) replaces the -1
 * placeholders in the class.
 */
#include "display_palette.h"

namespace starsift {
namespace {

int ClampByte(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

uint32_t Rgb(int red, int green, int blue) {
    return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
           static_cast<uint32_t>(blue);
}

}  // namespace

uint32_t DisplayPalette::MapColour(int colourMap, int v) {
    if (colourMap == 0) {
        return Rgb(v, v, v);
    }
    // Red rises above 128 and blue below it. Green equals v*4 up to v = 192 (capped at 255 from v
    // = 64) and falls as (256 − v)*4 above that. So v = 0 is pure blue, v = 128 is pure green, and
    // v = 255 is red 255 with green 4.
    const int red = ClampByte((v - 128) * 4);
    int green = (256 - v) * 4;
    if (green > 255) {
        green = v * 4;
    }
    const int blue = ClampByte((128 - v) * 4);
    return Rgb(red, ClampByte(green), blue);
}

void DisplayPalette::Build(int colourMap, int isoLines) {
    for (int v = 0; v < 256; ++v) {
        // Iso-lines blacken values 0–3, 50–53, 100–103, 150–153, 200–203 and 250–253.
        const bool isoLine = isoLines != 0 && v % 50 < 4;
        colours_[static_cast<size_t>(v)] = isoLine ? 0u : MapColour(colourMap, v);
    }
    colourMap_ = colourMap;
    isoLines_ = isoLines;
}

}  // namespace starsift
