/*
 * Maps between a camera frame and the live-view area it is painted in, both fitting the frame with
 * its aspect kept. FitFrame returns the centred rectangle, rounding the fitted side.
 * LockPositionForClick rebuilds the fitted size with truncation instead and scales the click back
 * to frame pixels.
 */
#include "corvale/ui/view_geometry.h"

namespace corvale {

ViewRect FitFrame(int areaWidth, int areaHeight, int frameWidth, int frameHeight) {
    if (areaWidth <= 0 || areaHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
        return {};
    }
    const float aspect = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    const float areaAspect = static_cast<float>(areaWidth) / static_cast<float>(areaHeight);
    ViewRect rect;
    // For an 800x400 area and a 640x480 frame, the area is wider (2 > 1.333): width 533.8 becomes
    // 533, height 400 and x (800-533)*0.5 = 133.
    if (areaAspect > aspect) {
        rect.width = static_cast<int>(aspect * static_cast<float>(areaHeight) + 0.5f);
        rect.height = areaHeight;
        rect.x = static_cast<int>(static_cast<float>(areaWidth - rect.width) * 0.5f);
    } else {
        rect.width = areaWidth;
        rect.height = static_cast<int>(static_cast<float>(areaWidth) / aspect + 0.5f);
        rect.y = static_cast<int>(static_cast<float>(areaHeight - rect.height) * 0.5f);
    }
    return rect;
}

std::optional<PixelPosition> LockPositionForClick(int clickX, int clickY, int areaWidth,
                                                  int areaHeight, int frameWidth, int frameHeight) {
    if (areaWidth <= 0 || areaHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
        return std::nullopt;
    }
    // Clicks on the outermost pixel row or column, or beyond them, give nothing.
    if (clickX <= 0 || clickX >= areaWidth - 1 || clickY <= 0 || clickY >= areaHeight - 1) {
        return std::nullopt;
    }
    const float aspect = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    float shownWidth = static_cast<float>(areaWidth);
    float shownHeight = static_cast<float>(areaHeight);
    // Same branch choice as FitFrame, but the fitted side is truncated without the +0.5, so it can
    // be one pixel smaller.
    if (static_cast<float>(areaWidth) / static_cast<float>(areaHeight) > aspect) {
        shownWidth = static_cast<float>(static_cast<int>(static_cast<float>(areaHeight) * aspect));
    } else {
        shownHeight = static_cast<float>(static_cast<int>(static_cast<float>(areaWidth) / aspect));
    }
    PixelPosition position;
    // With shownWidth 533 and a 640-wide frame, a click at x 266 gives 266/533*640 = 319.4,
    // truncated to 319.
    position.x =
        static_cast<int>(static_cast<float>(clickX) / shownWidth * static_cast<float>(frameWidth));
    position.y = static_cast<int>(static_cast<float>(clickY) / shownHeight *
                                  static_cast<float>(frameHeight));
    return position;
}

}  // namespace corvale
