/*
 * Draws overlays onto a 4-byte-per-pixel frame. The live view gets an optional enhancement, a
 * crosshair and a star marker. A zoom box in the right corner shows the 160 × 160 stack, or the
 * guide or seeing image in its place. A radial profile plot against the theoretical diffraction
 * profile goes in the left corner, along with a coma marker. DisplayRenderer keeps state across
 * frames: the palette, the coma finder and the last coma vector, the ring tables, a guide-view
 * image allocated once, and a seeing-profile buffer. FindComa must run before DrawComaMarker for
 * the marker to reflect the current stack.
 */
#include "display_rendering.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display_scale.h"
#include "drawing_primitives.h"
#include "mode_flags.h"
#include "star_stack.h"

namespace starsift {
namespace {

constexpr uint32_t kCrosshairColour = 0xFF808080u;
constexpr uint32_t kMarkerColour = 0x16AFAFu;
constexpr uint32_t kLockedMarkerColour = 0xAF1616u;
constexpr uint32_t kSaturationColour = 0xFF0000u;
constexpr uint32_t kAxisColour = 0xFFAAAAAAu;
constexpr uint32_t kPlotColour = 0xFFA0A0A0u;
constexpr uint32_t kProfileColour = 0xFF00A0C0u;
constexpr uint32_t kComaColour = 0xDD0000u;
constexpr int kSaturationLines = 10;
constexpr int kProfilePoints = 60;
// Nineteen pixels either side give 39 source pixels. At 4 box pixels each that is 156, which
// placed from box pixel 2 fills columns 2 to 157 of the 160-pixel box.
constexpr int kGuideReach = 19;  // source pixels either side of the guide target
constexpr int kGuideZoom = 4;
constexpr int kGuideOrigin = 2;  // box pixel of the first source pixel

bool Has(uint32_t flags, uint32_t bit) {
    return (flags & bit) != 0;
}

bool IsStackSized(const CFrameImage& image) {
    return image.data != nullptr && image.width == kStackSide && image.height == kStackSide &&
           image.pixelType == PixelType::GrayFloat;
}

// A plotted height, bounded so that scaling it cannot overflow.
int PlotHeight(float value) {
    // Clamping to ±2^20 keeps h * s1 well inside int for the scales used here.
    return std::clamp(TruncToInt(value), -(1 << 20), 1 << 20);
}

// Maps value to 0..255: with low 100 and high 356, k = 1 and value 200 gives 100. Values at or
// below low give 0. A zero range gives k = 0 and always index 0.
int PaletteIndex(float value, float low, float k) {
    const float v = (value - low) * k;
    if (v >= 255.0f) {
        return 255;
    }
    return v > 0.0f ? static_cast<int>(v) : 0;
}

}  // namespace

void RadialProfileOf(const CFrameImage& image, const RadialRings& rings, RadialProfile& profile) {
    // Only a 160 × 160 float image is profiled; anything else leaves the profile all zeros.
    if (!IsStackSized(image)) {
        profile.fill(0.0f);
        return;
    }
    float background = 0.0f;
    // ProfileFwhm fills the profile from the ring tables; its background output is not used here.
    ProfileFwhm(image, rings, background, false, profile);
}

DisplayRenderer::DisplayRenderer() {
    // Allocated once here. FillGuideView returns early if the allocation left no pixel block.
    guideView_.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true);
}

void DisplayRenderer::FindComa(const CFrameImage& stack) {
    coma_ = comaFinder_.Find(stack);
}

void DisplayRenderer::DrawLiveView(CFrameImage& dest, const RenderInputs& inputs) {
    if (dest.data == nullptr) {
        return;
    }
    const uint32_t flags = inputs.parameters.modeFlags;
    // Enhancement runs before the overlays, so the crosshair and marker are drawn on top of it.
    if (Has(flags, ModeFlags::Enhance)) {
        enhancer_.Apply(dest, inputs.gray.bkgMean);
    }
    if (Has(flags, ModeFlags::Crosshair)) {
        DrawCrosshair(dest);
    }
    DrawStarMarker(dest, inputs);
}

void DisplayRenderer::DrawCrosshair(CFrameImage& dest) const {
    const int cx = dest.width / 2;
    const int cy = dest.height / 2;
    // Each arm must keep its 8-pixel margin and the 16-pixel gap at the centre.
    if (cx <= 16 || cy <= 16) {
        return;
    }
    // Three-pixel-thick vertical arms run from row 8 to cy − 8 and from cy + 8 to height − 8,
    // leaving a 16-pixel gap at the centre.
    for (int column = cx - 1; column <= cx + 1; ++column) {
        dest.SetPen(kCrosshairColour, column, 8);
        VerticalRun(dest, cy - 8);
        dest.SetPen(kCrosshairColour, column, cy + 8);
        VerticalRun(dest, dest.height - 8);
    }
    for (int row = cy - 1; row <= cy + 1; ++row) {
        dest.SetPen(kCrosshairColour, 8, row);
        HorizontalRun(dest, cx - 16);
        dest.SetPen(kCrosshairColour, cx + 8, row);
        HorizontalRun(dest, cx - 16);
    }
}

void DisplayRenderer::DrawStarMarker(CFrameImage& dest, const RenderInputs& inputs) const {
    const float x = inputs.slot.star.x;
    const float y = inputs.slot.star.y;
    const float w = static_cast<float>(dest.width);
    const float h = static_cast<float>(dest.height);
    // Skips stars within 3 pixels of an edge. NaN coordinates also fail every comparison and are
    // skipped.
    if (!(x >= 3.0f && x <= w - 3.0f && y >= 3.0f && y <= h - 3.0f)) {
        return;
    }
    // m scales the marker with the frame width. Four arms, each 8m long and m pixels thick, start
    // 15m from the star.
    const int m = MarkerScale(dest.width);
    const float arm = 8.0f * static_cast<float>(m);
    const float gap = 15.0f * static_cast<float>(m);
    const float margin = 50.0f * static_cast<float>(m);
    const uint32_t colour =
        Has(inputs.parameters.modeFlags, ModeFlags::LockStar) ? kLockedMarkerColour : kMarkerColour;
    const int armPixels = 8 * m;
    for (int i = 0; i < m; ++i) {
        const int row = TruncToInt(y + static_cast<float>(i));
        // Each arm is drawn only when the star is more than 50m from the edge on that side.
        if (x > margin) {
            dest.SetPen(colour, TruncToInt(x - gap - arm), row);
            HorizontalRun(dest, armPixels);
        }
        if (x < w - margin) {
            dest.SetPen(colour, TruncToInt(x + gap), row);
            HorizontalRun(dest, armPixels);
        }
    }
    for (int i = 0; i < m; ++i) {
        const int column = TruncToInt(x + static_cast<float>(i));
        if (y > margin) {
            dest.SetPen(colour, column, TruncToInt(y - gap - arm));
            VerticalRun(dest, TruncToInt(y - gap));
        }
        if (y < h - margin) {
            dest.SetPen(colour, column, TruncToInt(y + gap));
            VerticalRun(dest, TruncToInt(y + gap + arm));
        }
    }
}

void DisplayRenderer::DrawZoomAndPlots(CFrameImage& dest, const RenderInputs& inputs) {
    if (dest.data == nullptr) {
        return;
    }
    const EngineParameters& parameters = inputs.parameters;
    const uint32_t flags = parameters.modeFlags;
    const int s1 = ZoomScale(dest.width);
    // s1 always follows the frame width and is used for the profile plot; only the zoom box
    // switches to the big-view scale.
    const int s = Has(flags, ModeFlags::BigView) ? BigViewScale(dest.height) : s1;
    const bool guideView = Has(flags, ModeFlags::GuideView);
    const bool seeingView = Has(flags, ModeFlags::SeeingView);

    // The guide view fills a box image of its own, so the stacked image stays what it is for
    // the image files written later in the frame.
    const CFrameImage* source = &inputs.stack;
    bool saturated = inputs.stack.star.saturated;
    if (guideView) {
        FillGuideView(inputs);
        source = &guideView_;
    }
    // The seeing view takes precedence when both flags are set. The guide view is still filled,
    // and its axis lines are still drawn.
    if (seeingView) {
        source = &inputs.seeingImage;
        saturated = inputs.seeingImage.star.saturated;
    }
    // The guide-view image is 160 × 160 float, so it passes IsStackSized once allocated.
    if (ZoomBoxFits(dest.width, dest.height, s) && IsStackSized(*source)) {
        DrawZoomBox(dest, *source, saturated, s, parameters);
        if (guideView) {
            DrawAxisLines(dest, parameters, s);
        }
    }
    if (ProfilePlotFits(dest.width, dest.height, s1)) {
        const RadialProfile* profile = &inputs.stackProfile;
        if (seeingView) {
            RadialProfileOf(inputs.seeingImage, rings_, seeingProfile_);
            profile = &seeingProfile_;
        }
        DrawProfilePlot(dest, inputs, *profile, s1);
    }
}

void DisplayRenderer::FillGuideView(const RenderInputs& inputs) {
    if (!guideView_.HasBlock()) {
        return;
    }
    float* box = guideView_.Pixels<float>();
    // Cleared every frame, so the parts of the box that fall outside the gray image stay 0.
    std::fill(box, box + kStackPixels, 0.0f);
    const CFrameImage& gray = inputs.gray;
    if (gray.data == nullptr || gray.pixelType != PixelType::GrayByte) {
        return;
    }
    const long long gx = inputs.parameters.guideTargetX;
    const long long gy = inputs.parameters.guideTargetY;
    const long long firstRow = std::max(gy - kGuideReach, 0LL);
    // The window is clipped to the image: for gx = 5 the columns are 0 to 24, and column 0 lands
    // at box column 2 + 4*(0 − 5 + 19) = 58.
    const long long lastRow = std::min(gy + kGuideReach, static_cast<long long>(gray.height) - 1);
    const long long firstColumn = std::max(gx - kGuideReach, 0LL);
    const long long lastColumn = std::min(gx + kGuideReach, static_cast<long long>(gray.width) - 1);
    for (long long row = firstRow; row <= lastRow; ++row) {
        const uint8_t* in = gray.data + row * gray.width;
        const long long boxRow = kGuideOrigin + kGuideZoom * (row - gy + kGuideReach);
        for (long long column = firstColumn; column <= lastColumn; ++column) {
            const float value = in[column];
            const long long boxColumn = kGuideOrigin + kGuideZoom * (column - gx + kGuideReach);
            for (long long by = boxRow; by < boxRow + kGuideZoom; ++by) {
                std::fill_n(box + by * kStackSide + boxColumn, kGuideZoom, value);
            }
        }
    }
}

void DisplayRenderer::DrawZoomBox(CFrameImage& dest, const CFrameImage& source, bool saturated,
                                  int s, const EngineParameters& parameters) {
    palette_.Update(ColourMapOf(parameters.modeFlags), IsoLinesOf(parameters.modeFlags));
    const int range = parameters.displayHigh - parameters.displayLow;
    // A zero range makes k = 0, which sends every pixel to palette index 0.
    const float k = range != 0 ? 256.0f / static_cast<float>(range) : 0.0f;
    const float low = static_cast<float>(parameters.displayLow);
    // The box is flush with the right edge; its top line is height − 1 − 160s.
    const int left = dest.width - kStackSide * s;
    const int top = dest.height - 1 - kStackSide * s;
    const size_t spanBytes = static_cast<size_t>(kStackSide * s) * 4;
    const float* pixels = source.Pixels<float>();
    for (int row = 0; row < kStackSide; ++row) {
        const float* in = pixels + row * kStackSide;
        uint8_t* firstLine = nullptr;
        for (int repeat = 0; repeat < s; ++repeat) {
            const int boxLine = row * s + repeat;
            const int line = top + boxLine;
            // For a saturated star the first 10 box lines are filled with the saturation colour
            // instead of the image.
            if (saturated && boxLine < kSaturationLines) {
                FillSpan(dest, left, line, kStackSide * s, kSaturationColour);
                continue;
            }
            uint8_t* out = dest.data + (static_cast<size_t>(line) * dest.width + left) * 4;
            // Each source row is expanded only once; its other s − 1 lines are byte copies of the
            // first. Saturation lines do not set firstLine, so the first unsaturated repeat
            // computes it.
            if (firstLine != nullptr) {
                std::memcpy(out, firstLine, spanBytes);
                continue;
            }
            uint8_t* pixel = out;
            for (int column = 0; column < kStackSide; ++column) {
                const uint32_t colour = palette_[PaletteIndex(in[column], low, k)];
                // The 32-bit colour is copied in host byte order into the pixel's 4 bytes.
                for (int b = 0; b < s; ++b, pixel += 4) {
                    std::memcpy(pixel, &colour, 4);
                }
            }
            firstLine = out;
        }
    }
}

void DisplayRenderer::DrawAxisLines(CFrameImage& dest, const EngineParameters& parameters,
                                    int s) const {
    // The anchor is 82s box pixels in from the zoom box's left edge and 80s up, close to the box
    // centre.
    const int anchorX = dest.width - 78 * s;
    const int anchorY = 80 * s;  // bottom-up row
    const struct {
        float length;
        float angle;
    } axes[] = {{30.0f * static_cast<float>(s), parameters.westAngle},
                {15.0f * static_cast<float>(s), parameters.northAngle}};
    for (const auto& axis : axes) {
        // Angles are in radians. Each axis is a line through the anchor, 2 × length long in total:
        // 60s for west and 30s for north.
        const int dx = TruncToInt(axis.length * std::cos(axis.angle));
        const int dy = TruncToInt(-axis.length * std::sin(axis.angle));
        Line(dest, anchorX - dx, anchorY - dy, anchorX + dx, anchorY + dy, s, kAxisColour);
    }
}

void DisplayRenderer::DrawProfilePlot(CFrameImage& dest, const RenderInputs& inputs,
                                      const RadialProfile& profile, int s1) const {
    const int height = dest.height;
    // The plot frame spans from 5·s1 to 140·s1 above the bottom and is 190·s1 wide.
    const int base = height - 5 * s1;
    const int top = height - 140 * s1;
    const int width = 190 * s1;
    // From the top-left corner, one path goes right then down and the other goes down then right,
    // so together they close a rectangle. Each pass i thickens the frame by one pixel.
    for (int i = 0; i < s1; ++i) {
        dest.SetPen(kPlotColour, 1 + i, top - i);
        HorizontalRun(dest, width);
        VerticalRun(dest, base);
        dest.SetPen(kPlotColour, 1 + i, top - i);
        VerticalRun(dest, base);
        HorizontalRun(dest, width);
    }
    const float peak = inputs.stack.peak;
    for (int i = 0; i < s1; ++i) {
        // A bar at the right side of the plot rises from the base to s1 · peak / 2.
        dest.SetPen(kPlotColour, width + i - 3, base);
        VerticalRun(dest, TruncToInt(static_cast<float>(base) -
                                     static_cast<float>(s1) * peak / 2.0f - static_cast<float>(i)));
    }
    for (int i = 0; i < s1; ++i) {
        dest.SetPen(kProfileColour, 1 + i, base - i);
        // Sixty steps 3·s1 apart span 180·s1 and stay inside the 190·s1 frame; heights are halved
        // before scaling.
        for (int j = 0; j < kProfilePoints; ++j) {
            const int h = PlotHeight(profile[static_cast<size_t>(j)] / 2.0f);
            VerticalRun(dest, base - h * s1 - i);
            HorizontalRun(dest, 3 * s1);
        }
    }
    const float background = inputs.stack.bkgMean;
    // q scales the diffraction profile, which is 255 at its centre, so that its centre lands near
    // profile[0]: 255q + background is about profile[0].
    const float q = (profile[0] - background) / 256.0f;
    for (int i = 0; i < s1; ++i) {
        dest.SetPen(kPlotColour, 1 + i, base - i);
        for (int j = 0; j < kProfilePoints; ++j) {
            const int h =
                PlotHeight((inputs.diffraction[static_cast<size_t>(j)] * q + background) / 2.0f);
            VerticalRun(dest, base - h * s1 - i);
            HorizontalRun(dest, 3 * s1);
        }
    }
}

void DisplayRenderer::DrawComaMarker(CFrameImage& dest, const RenderInputs& inputs) {
    if (dest.data == nullptr) {
        return;
    }
    // The scale is chosen as in DrawZoomAndPlots, so the marker lands on the zoom box.
    const int s = Has(inputs.parameters.modeFlags, ModeFlags::BigView) ? BigViewScale(dest.height)
                                                                       : ZoomScale(dest.width);
    if (!ZoomBoxFits(dest.width, dest.height, s)) {
        return;
    }
    // The zoom box centre is offset by the coma vector in stack pixels times s; the square is 7s
    // in size.
    const float half = static_cast<float>(kStackSide * s / 2);
    const float scale = static_cast<float>(s);
    Square(dest, TruncToInt(static_cast<float>(dest.width) - half + scale * coma_.x),
           TruncToInt(static_cast<float>(dest.height) - half + (coma_.y - 1.0f) * scale), 7 * s,
           kComaColour);
}

}  // namespace starsift
