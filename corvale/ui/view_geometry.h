#pragma once

#include <optional>

namespace corvale {

struct ViewRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct PixelPosition {
    int x = 0;
    int y = 0;
};

// Where a frame of frameWidth x frameHeight is painted in a live-view area of areaWidth x
// areaHeight: as large as it fits with its aspect kept, centred. Empty for an empty area or
// frame.
ViewRect FitFrame(int areaWidth, int areaHeight, int frameWidth, int frameHeight);

// The frame pixel a Ctrl-click picks. (clickX, clickY) counts from the top left corner of the
// painted image; the area is the whole live view. Nothing when the click lies on the area's
// border or outside it, or when there is no area or frame.
std::optional<PixelPosition> LockPositionForClick(int clickX, int clickY, int areaWidth,
                                                  int areaHeight, int frameWidth, int frameHeight);

}  // namespace corvale
