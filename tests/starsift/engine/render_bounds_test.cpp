// Every overlay on every frame size stays inside the output buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "render_scene.h"
#include "starsift/engine/display_rendering.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/engine/star_engine.h"
#include "test_frames.h"

namespace starsift {
namespace {

// Guard zones of this many bytes sit on both sides of the frame in the test buffer; any byte drawn
// there changes the pattern.
constexpr size_t kGuard = 4096;
constexpr uint8_t kGuardByte = 0xA5;

// Flag combinations run against each size; the last entry sets the same bit-6 field as the entry
// above it, but to 2.
const uint32_t kFlagSets[] = {
    0,
    ModeFlags::Crosshair | ModeFlags::Enhance | ModeFlags::LockStar,
    ModeFlags::GuideView | ModeFlags::BigView | ModeFlags::Crosshair | 0x5,
    ModeFlags::SeeingView | ModeFlags::BigView | ModeFlags::CalcSeeing,
    (1u << 6) | ModeFlags::BigView,  // StackMode 1: the coma marker
    (2u << 6) | ModeFlags::Crosshair,
};

struct Size {
    int width;
    int height;
};

// The sizes include a single pixel, odd sizes, very wide and very tall frames, and sizes one line
// either side of 160 in each direction.
const Size kSizes[] = {{1, 1},     {3, 7},     {33, 17},   {4001, 3}, {1920, 1080},
                       {160, 161}, {161, 160}, {192, 141}, {7, 2000}};

// For a 1 x 1 frame, frameBytes is 4 and the buffer is 8196 bytes, so bytes 0 to 4095 and 4100 to
// 8195 must still hold kGuardByte.
bool GuardsIntact(const std::vector<uint8_t>& buffer, size_t frameBytes) {
    const auto intact = [](auto first, auto last) {
        return std::all_of(first, last, [](uint8_t b) { return b == kGuardByte; });
    };
    return intact(buffer.begin(), buffer.begin() + kGuard) &&
           intact(buffer.begin() + static_cast<long>(kGuard + frameBytes), buffer.end());
}

TEST(RenderBounds, PipelineDrawsOnlyInsideTheOutputForAnyFrameSize) {
    for (const Size& size : kSizes) {
        testing::EngineFixture fixture("bounds", size.width, size.height);
        StarEngine& engine = fixture.engine();
        // Four output bytes per pixel. The output pointer starts kGuard bytes into the buffer, and
        // its size is set to exactly this count.
        const size_t frameBytes = static_cast<size_t>(size.width) * size.height * 4;
        std::vector<uint8_t> buffer(frameBytes + 2 * kGuard, kGuardByte);
        const std::vector<uint8_t> gray = testing::GaussianStarFrame(
            size.width, size.height, size.width / 2.0, size.height / 2.0, 1.5, 200);
        for (const uint32_t flags : kFlagSets) {
            SCOPED_TRACE(::testing::Message()
                         << size.width << " x " << size.height << " flags " << flags);
            engine.parameters().modeFlags = flags;
            // The guide target is placed on the bottom-right pixel, the furthest position still
            // inside the frame.
            engine.parameters().guideTargetX = size.width - 1;
            engine.parameters().guideTargetY = size.height - 1;
            InputFrame input;
            input.data = gray.data();
            input.size = gray.size();
            input.width = size.width;
            input.height = size.height;
            OutputFrame output;
            output.data = buffer.data() + kGuard;
            output.size = frameBytes;
            ASSERT_EQ(engine.ProcessFrame(input, output), S_OK);
            // ASSERT ends the test at the first damaged guard, and the trace names the size and
            // flags that caused it.
            ASSERT_TRUE(GuardsIntact(buffer, frameBytes));
        }
    }
}

TEST(RenderBounds, MarkerAndComaAtExtremePositionsStayInside) {
    for (const Size& size : kSizes) {
        testing::RenderScene scene(size.width, size.height);
        DisplayRenderer renderer;
        scene.parameters().modeFlags = ModeFlags::Crosshair | ModeFlags::GuideView;
        // The guide target lies outside the frame on both axes, and the peak, the profile and one
        // stack pixel get huge values. Drawing is thus exercised with out-of-frame targets and
        // extreme magnitudes.
        scene.parameters().guideTargetX = -5;
        scene.parameters().guideTargetY = size.height + 3;
        scene.stack().peak = 1e30f;
        scene.profile().fill(1e30f);
        scene.SetStack(150, 150, 1e9f);
        renderer.FindComa(scene.stack());
        const float w = static_cast<float>(size.width);
        const float h = static_cast<float>(size.height);
        // Stars sit three pixels in from the top-left and bottom-right corners, at the top middle
        // and at the bottom-left. There are no expectations here, because the check is that no
        // draw touches memory outside the scene's buffer.
        for (const auto& [x, y] : {std::pair{3.0f, 3.0f}, std::pair{w - 3.0f, h - 3.0f},
                                   std::pair{w / 2.0f, 3.0f}, std::pair{3.0f, h - 3.0f}}) {
            scene.PlaceStar(x, y);
            // ASan watches the exact-size output buffer of the scene.
            renderer.DrawLiveView(scene.dest(), scene.Inputs());
            renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
            renderer.DrawComaMarker(scene.dest(), scene.Inputs());
        }
    }
}

}  // namespace
}  // namespace starsift
