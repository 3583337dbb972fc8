/*
 * Works out, without drawing, how the star box looks for a display state. It gives the box colour
 * and, when there is a star, the marker's shape, fill and centre in the caller's coordinates,
 * keeping the centre inside the box.
 */
#include "pelwatch/star_box.h"

#include <algorithm>
#include <cmath>

#include "platform/numeric_cast.h"

namespace corvale::pelwatch {

namespace {

constexpr int kMarkerInset = 4;

// Keeps the marker's centre at least the inset inside [low, high], even in a tiny box.
int KeepInside(double value, int low, int high) {
    const int lowest = low + kMarkerInset;
    // The max keeps the range valid in a box narrower than twice the inset. For example, low 0 and
    // high 6 give lowest 4 and highest max(4, 2) = 4.
    const int highest = std::max(lowest, high - kMarkerInset);
    return std::clamp(TruncateToInt(value), lowest, highest);
}

}  // namespace

StarBoxView ComputeStarBox(const MonitorDisplay& display, int left, int top, int width,
                           int height) {
    StarBoxView view;
    if (!display.HasStar()) {
        // No star: blue when not guiding, red while guiding.
        view.fill = display.guiding ? kAlarmRed : kNoStarIdle;
        return view;
    }
    view.fill = kWhite;
    view.shape = display.locked ? MarkerShape::kSquare : MarkerShape::kCircle;
    view.markerFill = display.guiding ? kAlarmRed : kWhite;
    const int bottom = top + height;
    view.centreX = KeepInside(left + width * display.starX, left, left + width);
    // Screen y grows downward, so y is measured up from the bottom. With top 10, height 100 and
    // starY 0.25, the centre is 110 - 25 = 85.
    view.centreY = KeepInside(bottom - height * display.starY, top, bottom);
    return view;
}

}  // namespace corvale::pelwatch
