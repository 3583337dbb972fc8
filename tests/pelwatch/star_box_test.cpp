/*
 * Checks ComputeStarBox, which turns a MonitorDisplay's star position and its guiding and locked
 * flags into a StarBoxView for a box given by left, top, width and height. The first test maps
 * state to fill colour, marker shape and marker colour. The second places the marker centre with y
 * counting upward and clamps it inside the box.
 */
#include "pelwatch/star_box.h"

#include <gtest/gtest.h>

namespace corvale::pelwatch {
namespace {

// Positions are fractions of the camera frame. In the cases below, a negative coordinate shows no
// star.
MonitorDisplay Star(double x, double y, bool guiding, bool locked) {
    MonitorDisplay display;
    display.starX = x;
    display.starY = y;
    display.guiding = guiding;
    display.locked = locked;
    return display;
}

TEST(StarBox, ShowsTheStateAsColoursAndShapes) {
    struct Case {
        const char* name;
        MonitorDisplay display;
        Rgb fill;
        MarkerShape shape;
        Rgb markerFill;
    };
    // Guiding without a star turns the whole box red. With a star the box is white, red moves to
    // the marker while guiding, and locked turns the circle into a square.
    const Case cases[] = {
        {"no star, idle", Star(-1, 0.5, false, false), kNoStarIdle, MarkerShape::kNone, {}},
        {"no star, guiding", Star(0.5, -0.1, true, true), kAlarmRed, MarkerShape::kNone, {}},
        {"star", Star(0.5, 0.5, false, false), kWhite, MarkerShape::kCircle, kWhite},
        {"star, locked", Star(0.5, 0.5, false, true), kWhite, MarkerShape::kSquare, kWhite},
        {"star, guiding", Star(0.5, 0.5, true, false), kWhite, MarkerShape::kCircle, kAlarmRed},
        {"star at the edge", Star(0.0, 0.0, true, true), kWhite, MarkerShape::kSquare, kAlarmRed},
    };
    for (const Case& c : cases) {
        const StarBoxView view = ComputeStarBox(c.display, 10, 20, 200, 100);
        EXPECT_EQ(view.fill, c.fill) << c.name;
        EXPECT_EQ(view.shape, c.shape) << c.name;
        if (c.shape != MarkerShape::kNone) {
            EXPECT_EQ(view.markerFill, c.markerFill) << c.name;
        }
    }
}

TEST(StarBox, MarkerSitsAtTheStarWithYUpAndStaysInside) {
    struct Case {
        double x;
        double y;
        int centreX;
        int centreY;
    };
    // Box from (10, 20), 200 x 100: bottom edge at 120.
    const Case cases[] = {
        {0.5, 0.5, 110, 70},                        // 320, 240 of a 640 x 480 frame: the centre
        {0.25, 0.75, 60, 45},                       // y counts upward
        {0.0, 0.0, 14, 116},                        // kept 4 pixels inside
        {1.0, 1.0, 206, 24},  {7.5, 1e9, 206, 24},  // far outside
    };
    // Worked example: x 0.25 gives 10 + 0.25 * 200 = 60, and y 0.75 gives 120 - 0.75 * 100 = 45.
    // Centres are clamped 4 pixels inside each edge, half the marker size of 8, so (0, 0) becomes
    // 14, 116.
    for (const Case& c : cases) {
        const StarBoxView view = ComputeStarBox(Star(c.x, c.y, false, false), 10, 20, 200, 100);
        EXPECT_EQ(view.centreX, c.centreX) << c.x << "," << c.y;
        EXPECT_EQ(view.centreY, c.centreY) << c.x << "," << c.y;
        EXPECT_EQ(view.markerSize, 8);
    }
    // A box smaller than the marker does not invert the limits.
    const StarBoxView tiny = ComputeStarBox(Star(0.5, 0.5, false, false), 0, 0, 3, 3);
    // With left 0 and width 3 the limits would be 4 and -1, and the centre takes the lower one, 4.
    EXPECT_EQ(tiny.centreX, 4);
}

}  // namespace
}  // namespace corvale::pelwatch
