#pragma once

namespace corvale {

// Where the live view goes inside the live-view area: as large as fits with the frame's aspect,
// centred along the spare direction.
struct LiveViewRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Sizes of zero or less give the whole area (there is nothing to fit).
LiveViewRect FitLiveView(int areaWidth, int areaHeight, int frameWidth, int frameHeight);

}  // namespace corvale
