#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace starsift {

// The 256 colours of the zoom box for a colour map and an iso-line setting. Rebuilt only when
// either differs from the values it was built for.
class DisplayPalette {
public:
    DisplayPalette() { Build(0, 0); }

    // Makes the table match; cheap when it already does.
    void Update(int colourMap, int isoLines) {
        if (colourMap != colourMap_ || isoLines != isoLines_) {
            Build(colourMap, isoLines);
        }
    }

    uint32_t operator[](int index) const { return colours_[static_cast<size_t>(index)]; }

    // Colour of value v (0 .. 255) under a map: 0 is gray, any other is blue-gray-red.
    static uint32_t MapColour(int colourMap, int v);

private:
    void Build(int colourMap, int isoLines);

    std::array<uint32_t, 256> colours_{};
    int colourMap_ = -1;
    int isoLines_ = -1;
};

}  // namespace starsift
