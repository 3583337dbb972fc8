/*
 * Checks DisplayRenderer and DisplayPalette by drawing into a RenderScene and reading single
 * pixels back. Each test fills the scene's parameters, stack, gray, seeing or profile data, calls
 * DrawLiveView, DrawZoomAndPlots, FindComa or DrawComaMarker, and compares At(column, line) with
 * expected colours or kUntouched. Several expectations are given as pen rows in the comments, and
 * frame line equals pen row minus one. DrawComaMarker is called after FindComa, which leaves the
 * coma vector in the renderer.
 */
#include "starsift/engine/display_rendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render_scene.h"
#include "starsift/engine/display_scale.h"
#include "starsift/engine/mode_flags.h"

namespace starsift {
namespace {

using testing::kUntouched;
using testing::RenderScene;

// Expected colours are compared as whole 32-bit words, so the top byte of each constant must match
// exactly what the renderer writes.
constexpr uint32_t kCrosshair = 0xFF808080u;
constexpr uint32_t kMarker = 0x0016AFAFu;
constexpr uint32_t kLockedMarker = 0x00AF1616u;
constexpr uint32_t kPlotGray = 0xFFA0A0A0u;
constexpr uint32_t kProfileBlue = 0xFF00A0C0u;
constexpr uint32_t kSaturationRed = 0x00FF0000u;
constexpr uint32_t kAxis = 0xFFAAAAAAu;
constexpr uint32_t kComaRed = 0x00DD0000u;

TEST(DisplayRendering, CrosshairLeavesASixteenPixelGapAndItsMargins) {
    RenderScene scene(640, 480);
    scene.parameters().modeFlags = ModeFlags::Crosshair;
    DisplayRenderer renderer;
    renderer.DrawLiveView(scene.dest(), scene.Inputs());
    // Column cx = 320: the arms reach from line 7 to 230 and from 247 to 470.
    for (const int line : {7, 100, 230, 247, 400, 470}) {
        EXPECT_EQ(scene.At(320, line), kCrosshair) << "line " << line;
    }
    for (const int line : {6, 231, 239, 246, 471}) {
        EXPECT_EQ(scene.At(320, line), kUntouched) << "line " << line;
    }
    // Line 239 (pen row cy): columns 8 to 311 and 328 to 631.
    for (const int column : {8, 311, 328, 631}) {
        EXPECT_EQ(scene.At(column, 239), kCrosshair) << "column " << column;
    }
    // Columns 312 to 327 form the gap; columns 0 to 7 and 632 to 639 are the side margins.
    for (const int column : {7, 312, 320, 327, 632}) {
        EXPECT_EQ(scene.At(column, 239), kUntouched) << "column " << column;
    }
    // Three pixels thick in both directions.
    EXPECT_EQ(scene.At(319, 100), kCrosshair);
    EXPECT_EQ(scene.At(321, 100), kCrosshair);
    EXPECT_EQ(scene.At(322, 100), kUntouched);
    EXPECT_EQ(scene.At(100, 238), kCrosshair);
    EXPECT_EQ(scene.At(100, 240), kCrosshair);
    EXPECT_EQ(scene.At(100, 241), kUntouched);
}

TEST(DisplayRendering, CrosshairIsLeftOutWhenItsArmsCannotFit) {
    // Each of these frame sizes must come back entirely kUntouched.
    for (const int side : {1, 20, 32}) {
        RenderScene scene(side, side);
        scene.parameters().modeFlags = ModeFlags::Crosshair;
        DisplayRenderer renderer;
        renderer.DrawLiveView(scene.dest(), scene.Inputs());
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                ASSERT_EQ(scene.At(x, y), kUntouched) << side << " at " << x << ", " << y;
            }
        }
    }
}

TEST(DisplayRendering, StarMarkerLosesTheArmsTooCloseToAnEdge) {
    RenderScene scene(640, 480);
    // m = 2: arms of 16 pixels, 30 pixels from the star, dropped within 100 of an edge.
    scene.PlaceStar(60.5f, 240.5f);
    DisplayRenderer renderer;
    renderer.DrawLiveView(scene.dest(), scene.Inputs());
    // Right arm: columns 90 to 105 on pen rows 240 and 241, i.e. lines 239 and 240.
    EXPECT_EQ(scene.At(90, 239), kMarker);
    EXPECT_EQ(scene.At(105, 240), kMarker);
    EXPECT_EQ(scene.At(89, 239), kUntouched);
    EXPECT_EQ(scene.At(106, 239), kUntouched);
    EXPECT_EQ(scene.At(90, 241), kUntouched);
    // No left arm (it would cover columns 14 to 29).
    EXPECT_EQ(scene.At(20, 239), kUntouched);
    // Upper arm on columns 60 and 61, lines 193 to 208; lower arm lines 269 to 284.
    EXPECT_EQ(scene.At(60, 193), kMarker);
    EXPECT_EQ(scene.At(61, 208), kMarker);
    EXPECT_EQ(scene.At(60, 209), kUntouched);
    EXPECT_EQ(scene.At(60, 192), kUntouched);
    EXPECT_EQ(scene.At(60, 269), kMarker);
    EXPECT_EQ(scene.At(61, 284), kMarker);
    EXPECT_EQ(scene.At(62, 270), kUntouched);
}

TEST(DisplayRendering, StarMarkerColourFollowsTheLockAndNeedsThreePixelsOfFrame) {
    {
        RenderScene scene(640, 480);
        scene.parameters().modeFlags = ModeFlags::LockStar;
        scene.PlaceStar(320.0f, 40.0f);
        DisplayRenderer renderer;
        renderer.DrawLiveView(scene.dest(), scene.Inputs());
        // LockStar switches the marker to kLockedMarker; the right arm starts at 320 + 30 = 350.
        EXPECT_EQ(scene.At(350, 39), kLockedMarker);
        EXPECT_EQ(scene.At(320, 70), kLockedMarker);
        // Within 100 lines of the top: no upper arm.
        EXPECT_EQ(scene.At(320, 9), kUntouched);
    }
    // Stars closer than three pixels to an edge, and the position (-1, -1), must leave the frame
    // identical to a fresh scene's.
    for (const auto& [x, y] :
         {std::pair{2.5f, 240.0f}, std::pair{320.0f, 477.5f}, std::pair{-1.0f, -1.0f}}) {
        RenderScene scene(640, 480);
        scene.PlaceStar(x, y);
        DisplayRenderer renderer;
        renderer.DrawLiveView(scene.dest(), scene.Inputs());
        EXPECT_EQ(scene.output(), RenderScene(640, 480).output()) << x << ", " << y;
    }
}

TEST(DisplayRendering, EnhanceStretchesAboveTheBackground) {
    RenderScene scene(4, 1);
    scene.parameters().modeFlags = ModeFlags::Enhance;
    scene.gray().bkgMean = 50.0f;
    // Only the first byte of each output pixel is written; bkgMean 50 gives 255 - 50 = 205 levels
    // above background.
    const uint8_t firstBytes[4] = {0, 50, 100, 255};
    for (int x = 0; x < 4; ++x) {
        scene.output()[static_cast<size_t>(x) * 4] = firstBytes[x];
    }
    DisplayRenderer renderer;
    renderer.DrawLiveView(scene.dest(), scene.Inputs());
    // 100 -> trunc(50 / 205 * 255) = 62 -> trunc(sqrt(62 / 255) * 235 + 20) = 135.
    EXPECT_EQ(scene.At(0, 0), 0xFF141414u);
    EXPECT_EQ(scene.At(1, 0), 0xFF141414u);
    EXPECT_EQ(scene.At(2, 0), 0xFF878787u);
    EXPECT_EQ(scene.At(3, 0), 0xFFFFFFFFu);
}

TEST(DisplayRendering, PaletteEntries) {
    struct Case {
        int colourMap;
        int isoLines;
        int v;
        uint32_t colour;
    };
    // Map 0 without iso lines puts the value in all three channels, as 77 gives 0x4D4D4D; the iso
    // cases pin which values are blacked out.
    const Case cases[] = {
        {0, 0, 77, 0x4D4D4D},  {1, 0, 0, 0x0000FF},   {1, 0, 128, 0x00FF00}, {1, 0, 255, 0xFF0400},
        {1, 0, 63, 0x00FCFF},  {1, 0, 193, 0xFFFC00}, {0, 1, 0, 0x000000},   {0, 1, 3, 0x000000},
        {0, 1, 4, 0x040404},   {0, 1, 53, 0x000000},  {0, 1, 250, 0x000000}, {0, 1, 253, 0x000000},
        {0, 1, 254, 0xFEFEFE}, {2, 1, 103, 0x000000}, {2, 1, 104, 0x00FF60},
    };
    for (const Case& c : cases) {
        DisplayPalette palette;
        palette.Update(c.colourMap, c.isoLines);
        EXPECT_EQ(palette[c.v], c.colour)
            << "map " << c.colourMap << " iso " << c.isoLines << " value " << c.v;
    }
}

// boxScale is the zoom box's scale for that case and plotScale the one ZoomScale(width) must
// return; BigView doubles the box at 640 but leaves the plot at 1.
struct BoxCase {
    int width;
    int height;
    uint32_t flags;
    int boxScale;
    int plotScale;
};

TEST(DisplayRendering, ZoomBoxAndPlotLandInTheBottomCorners) {
    const BoxCase cases[] = {{640, 480, 0, 1, 1},
                             {960, 480, 0, 1, 1},
                             {1280, 960, 0, 2, 2},
                             {640, 480, ModeFlags::BigView, 2, 1}};
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " flags " << c.flags);
        ASSERT_EQ(ZoomScale(c.width), c.plotScale);
        RenderScene scene(c.width, c.height);
        scene.parameters().modeFlags = c.flags;
        // Source (0, 0) gives a white block in the box's top-left corner and source (159, 159) a
        // 0x808080 block in its bottom-right.
        scene.SetStack(0, 0, 255.0f);
        scene.SetStack(159, 159, 128.0f);
        DisplayRenderer renderer;
        renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());

        const int s = c.boxScale;
        // The box takes columns W - 160 s to W - 1 and lines H - 1 - 160 s to H - 2, leaving the
        // last line untouched.
        const int left = c.width - 160 * s;
        const int top = c.height - 1 - 160 * s;
        EXPECT_EQ(scene.At(left, top), 0xFFFFFFu);
        EXPECT_EQ(scene.At(left + s - 1, top + s - 1), 0xFFFFFFu);
        EXPECT_EQ(scene.At(left + s, top), 0u);
        EXPECT_EQ(scene.At(left, top + s), 0u);
        EXPECT_EQ(scene.At(left - 1, top), kUntouched);
        EXPECT_EQ(scene.At(left, top - 1), kUntouched);
        EXPECT_EQ(scene.At(c.width - 1, c.height - 2), 0x808080u);
        EXPECT_EQ(scene.At(c.width - s, c.height - 1 - s), 0x808080u);
        EXPECT_EQ(scene.At(c.width - s - 1, c.height - 2), 0u);
        EXPECT_EQ(scene.At(c.width - 1, c.height - 1), kUntouched);

        // The plot frame's top-left corner: pen (1 + i, H - 140 s1 - i), one line up.
        const int p = c.plotScale;
        for (int i = 0; i < p; ++i) {
            EXPECT_EQ(scene.At(1 + i, c.height - 140 * p - i - 1), kPlotGray) << "i " << i;
        }
        EXPECT_EQ(scene.At(0, c.height - 140 * p - 1), kUntouched);
        EXPECT_EQ(scene.At(1, c.height - 140 * p - p - 1), kUntouched);
    }
}

TEST(DisplayRendering, OverlaysThatDoNotFitAreNotDrawn) {
    // A box needs 160 s columns and 160 s + 1 lines, the plot 190 s1 + 2 columns and
    // 140 s1 + 1 lines.
    for (const auto& [width, height] :
         {std::pair{159, 400}, std::pair{160, 140}, std::pair{100, 100}}) {
        // Each size is too narrow or too short for both box and plot, so the frame must come back
        // unchanged even with a non-zero stack pixel and a coma marker call.
        RenderScene scene(width, height);
        scene.SetStack(80, 80, 200.0f);
        DisplayRenderer renderer;
        renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
        renderer.DrawComaMarker(scene.dest(), scene.Inputs());
        EXPECT_EQ(scene.output(), RenderScene(width, height).output()) << width << " x " << height;
    }
    RenderScene exact(160, 161);
    DisplayRenderer renderer;
    renderer.DrawZoomAndPlots(exact.dest(), exact.Inputs());
    EXPECT_EQ(exact.At(0, 0), 0u);
    EXPECT_EQ(exact.At(159, 159), 0u);
    EXPECT_EQ(exact.At(159, 160), kUntouched);
}

TEST(DisplayRendering, SaturatedSourcePaintsTenRedLinesAcrossTheTopOfTheBox) {
    for (const int width : {640, 1280}) {
        // Heights are 3/4 of the width; the red band spans the full box width on its first ten
        // lines, and line top + 10 returns to the black of the empty stack.
        RenderScene scene(width, width * 3 / 4);
        scene.stack().star.saturated = true;
        DisplayRenderer renderer;
        renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
        const int s = ZoomScale(width);
        const int left = width - 160 * s;
        const int top = scene.height() - 1 - 160 * s;
        for (int line = top; line < top + 10; ++line) {
            EXPECT_EQ(scene.At(left, line), kSaturationRed) << width << " line " << line;
            EXPECT_EQ(scene.At(width - 1, line), kSaturationRed) << width << " line " << line;
        }
        EXPECT_EQ(scene.At(left, top + 10), 0u) << width;
    }
}

TEST(DisplayRendering, EqualDisplayLimitsUsePaletteEntryZero) {
    RenderScene scene(640, 480);
    // With equal limits every stack value, even 255, uses entry 0, which for map 1 is 0x0000FF.
    scene.parameters().modeFlags = 1;  // blue-gray-red
    scene.parameters().displayLow = 100;
    scene.parameters().displayHigh = 100;
    scene.SetStack(0, 0, 255.0f);
    DisplayRenderer renderer;
    renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
    EXPECT_EQ(scene.At(480, 319), 0x0000FFu);
    EXPECT_EQ(scene.At(560, 400), 0x0000FFu);
}

TEST(DisplayRendering, DisplayRangeMapsValuesToPaletteIndices) {
    RenderScene scene(640, 480);
    scene.parameters().displayLow = 50;
    // k = 256 / (178 - 50) = 2, so a value v maps to (v - 50) * 2, clamped to 0 and 255.
    scene.parameters().displayHigh = 178;  // k = 2
    scene.SetStack(0, 0, 60.0f);           // (60 - 50) * 2 = 20
    scene.SetStack(1, 0, 40.0f);           // below the range: 0
    scene.SetStack(2, 0, 200.0f);          // above: 255
    DisplayRenderer renderer;
    renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
    EXPECT_EQ(scene.At(480, 319), 0x141414u);
    EXPECT_EQ(scene.At(481, 319), 0u);
    EXPECT_EQ(scene.At(482, 319), 0xFFFFFFu);
}

TEST(DisplayRendering, GuideViewZoomsAroundTheTargetAndDrawsTheAxes) {
    RenderScene scene(640, 480);
    scene.parameters().modeFlags = ModeFlags::GuideView;
    scene.parameters().guideTargetX = 100;
    scene.parameters().guideTargetY = 50;
    scene.parameters().westAngle = 0.0f;
    scene.parameters().northAngle = 1.570795f;
    // Gray value 200 shows as 0xC8C8C8; the view covers 40 source pixels from (gx - 19, gy - 19) =
    // (81, 31), each drawn as a 4 x 4 block after a 2-pixel offset.
    scene.SetGray(96, 45, 200);
    scene.SetStack(0, 0, 255.0f);
    DisplayRenderer renderer;
    renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
    // Source (96, 45) is 15 columns and 14 rows past the first source pixel: box pixel
    // (2 + 60, 2 + 56), a 4 x 4 block.
    const int left = 480;
    const int top = 319;
    EXPECT_EQ(scene.At(left + 62, top + 58), 0xC8C8C8u);
    EXPECT_EQ(scene.At(left + 65, top + 61), 0xC8C8C8u);
    EXPECT_EQ(scene.At(left + 61, top + 58), 0u);
    EXPECT_EQ(scene.At(left + 66, top + 58), 0u);
    // The stacked image itself is not overwritten.
    EXPECT_EQ(scene.stack().Pixels<float>()[0], 255.0f);
    EXPECT_EQ(scene.At(left, top), 0u);
    // West axis at angle 0: 30 pixels either side of column W - 78 on line H - 1 - 80.
    EXPECT_EQ(scene.At(640 - 78 - 30, 399), kAxis);
    EXPECT_EQ(scene.At(640 - 78 + 30, 399), kAxis);
    EXPECT_EQ(scene.At(640 - 78 - 31, 399), 0u);
    // North axis at 90 degrees: vertical through the anchor.
    EXPECT_EQ(scene.At(640 - 78, 399 - 10), kAxis);
    EXPECT_EQ(scene.At(640 - 78, 399 + 10), kAxis);
}

TEST(DisplayRendering, GuideViewCutAtTheFrameCornerMovesTheStart) {
    RenderScene scene(640, 480);
    scene.parameters().modeFlags = ModeFlags::GuideView;
    scene.parameters().guideTargetX = 0;
    scene.parameters().guideTargetY = 0;
    scene.SetGray(0, 0, 200);
    DisplayRenderer renderer;
    renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
    // Source (0, 0) is 19 pixels past gx - 19: box pixel (78, 78).
    EXPECT_EQ(scene.At(480 + 78, 319 + 78), 0xC8C8C8u);
    EXPECT_EQ(scene.At(480 + 77, 319 + 78), 0u);
}

TEST(DisplayRendering, ProfilePlotShowsIntensityProfileAndDiffraction) {
    RenderScene scene(640, 480);
    scene.stack().peak = 100.0f;
    scene.stack().bkgMean = 0.0f;
    // Profile 40 halves to height 20; a diffraction entry of 255 scales to trunc(255 * 40 / 256 /
    // 2) = 19, so the two curves land on adjacent lines.
    scene.profile().fill(40.0f);
    scene.diffraction().fill(255.0f);
    DisplayRenderer renderer;
    renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
    // Plot base line, five lines above the bottom of the 480-line frame.
    const int base = 475;
    // Intensity bar on column 187 up to base - peak / 2.
    EXPECT_EQ(scene.At(187, base - 50), kPlotGray);
    EXPECT_EQ(scene.At(187, base - 51), kUntouched);
    // Profile: h = 20, drawn on pen row base - 20.
    EXPECT_EQ(scene.At(10, base - 21), kProfileBlue);
    // Diffraction scaled to the profile's centre: trunc(255 * 40 / 256 / 2) = 19.
    EXPECT_EQ(scene.At(10, base - 20), kPlotGray);
    // The frame's bottom edge.
    EXPECT_EQ(scene.At(185, base - 1), kPlotGray);
    EXPECT_EQ(scene.At(191, 400), kPlotGray);
}

TEST(DisplayRendering, SeeingViewPlotsTheSeeingProfile) {
    RenderScene scene(640, 480);
    scene.parameters().modeFlags = ModeFlags::SeeingView;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 160; ++x) {
            // In seeing view both the box and the blue curve come from the seeing image: 60 fills
            // the box as 0x3C3C3C and is plotted at half height, pen row 475 - 30.
            scene.SetSeeing(x, y, 60.0f);
        }
    }
    // The profile is zeroed so the blue curve can only come from the seeing data.
    scene.profile().fill(0.0f);
    DisplayRenderer renderer;
    renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
    EXPECT_EQ(scene.At(10, 475 - 31), kProfileBlue);
    EXPECT_EQ(scene.At(480, 319), 0x3C3C3Cu);
}

TEST(DisplayRendering, ComaVectorPointsTowardsTheExtraLight) {
    RenderScene scene(640, 480);
    // A symmetric Gaussian on a background of 10 centred at (79, 79) should give no coma in either
    // direction.
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 160; ++x) {
            const double r2 = (x - 79.0) * (x - 79.0) + (y - 79.0) * (y - 79.0);
            scene.SetStack(x, y, static_cast<float>(10.0 + 200.0 * std::exp(-r2 / 50.0)));
        }
    }
    scene.stack().bkgMean = 10.0f;
    DisplayRenderer renderer;
    renderer.FindComa(scene.stack());
    EXPECT_NEAR(renderer.coma().x, 0.0f, 1e-3);
    EXPECT_NEAR(renderer.coma().y, 0.0f, 1e-3);

    // Extra light sixteen columns right of the centre on its own row turns x positive and leaves y
    // at zero.
    scene.SetStack(95, 79, 250.0f);
    scene.SetStack(96, 79, 250.0f);
    renderer.FindComa(scene.stack());
    EXPECT_GT(renderer.coma().x, 0.0f);
    EXPECT_NEAR(renderer.coma().y, 0.0f, 1e-3);

    // One overwhelming pixel 39 rows above the centre gives y = -78, twice its offset.
    scene.SetStack(79, 40, 1e6f);
    renderer.FindComa(scene.stack());
    EXPECT_FLOAT_EQ(renderer.coma().y, -78.0f);
}

TEST(DisplayRendering, ComaMarkerIsASevenPixelSquareAtTheBoxCentre) {
    RenderScene scene(640, 480);
    DisplayRenderer renderer;
    renderer.FindComa(scene.stack());
    // The marker is a 7 x 7 square centred on (480 + 80, 319 + 80), the middle of the zoom box.
    renderer.DrawComaMarker(scene.dest(), scene.Inputs());
    // Square(560, 399, 7): columns 557 to 563, lines 396 to 402.
    EXPECT_EQ(scene.At(557, 396), kComaRed);
    EXPECT_EQ(scene.At(563, 402), kComaRed);
    EXPECT_EQ(scene.At(556, 396), kUntouched);
    EXPECT_EQ(scene.At(564, 402), kUntouched);
    EXPECT_EQ(scene.At(557, 395), kUntouched);
    EXPECT_EQ(scene.At(557, 403), kUntouched);
}

}  // namespace
}  // namespace starsift
