// The live view fitted into its area with the frame's aspect.

#include "corvale/capture/live_view_fit.h"

#include <gtest/gtest.h>

namespace corvale {
namespace {

TEST(LiveViewFitTest, FitsTheFrameAndCentresIt) {
    struct Case {
        int areaWidth, areaHeight, frameWidth, frameHeight;
        LiveViewRect expected;
    };
    for (const Case& c : {
             Case{640, 480, 1280, 720, {0, 60, 640, 360}},  // wider frame: bands above and below
             Case{640, 480, 480, 480, {80, 0, 480, 480}},   // narrower frame: bands at the sides
             Case{640, 480, 1280, 960, {0, 0, 640, 480}},   // same aspect: the whole area
             Case{641, 480, 640, 480, {0, 0, 640, 480}},    // a pixel to spare: rounded, left
             Case{640, 480, 0, 480, {0, 0, 640, 480}},      // no frame: the whole area
         }) {
        const LiveViewRect r = FitLiveView(c.areaWidth, c.areaHeight, c.frameWidth, c.frameHeight);
        EXPECT_EQ(r.x, c.expected.x) << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(r.y, c.expected.y) << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(r.width, c.expected.width) << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(r.height, c.expected.height) << c.frameWidth << "x" << c.frameHeight;
    }
}

}  // namespace
}  // namespace corvale
