/*
 * Computes the largest rectangle with the frame's aspect that fits the live-view area, centred
 * along whichever direction has room to spare, deriving one side from the other with
 * round-to-nearest.
 */
#include "corvale/capture/live_view_fit.h"

namespace corvale {

LiveViewRect FitLiveView(int areaWidth, int areaHeight, int frameWidth, int frameHeight) {
    LiveViewRect rect{0, 0, areaWidth, areaHeight};
    if (areaWidth <= 0 || areaHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
        return rect;
    }
    const float aspect = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    const float area = static_cast<float>(areaWidth);
    const float areaTall = static_cast<float>(areaHeight);
    // A wider area keeps the full height. For example, a 1000x600 area with a 4:3 frame gives
    // width 1.333*600+0.5 = 800 and x = (1000-800)/2 = 100.
    if (area / areaTall > aspect) {
        rect.width = static_cast<int>(aspect * areaTall + 0.5f);
        rect.x = static_cast<int>(static_cast<float>(areaWidth - rect.width) * 0.5f);
    } else {
        rect.height = static_cast<int>(area / aspect + 0.5f);
        rect.y = static_cast<int>(static_cast<float>(areaHeight - rect.height) * 0.5f);
    }
    return rect;
}

}  // namespace corvale
