#include "corvale/ui/dialogs/flexure_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "corvale/ui/dialogs/flexure_tracker.h"

namespace corvale::dialogs {
namespace {

constexpr double kPi = std::numbers::pi;

ImagePoint AtAngle(double length, double degrees) {
    return {length * std::cos(degrees * kPi / 180), length * std::sin(degrees * kPi / 180)};
}

// Local moves of 10" West then 10" North; remote moves of 20 pixels turned by `turnDeg` and
// going round the other way when `mirror` is set.
CalibrationPositions TwoMoves(double turnDeg, bool mirror) {
    const double sign = mirror ? -1 : 1;
    const ImagePoint r1 = AtAngle(20, sign * turnDeg);
    const ImagePoint r2 = AtAngle(20, sign * (turnDeg + 90));
    CalibrationPositions p;
    p.local[0] = {5, 5};
    p.local[1] = {15, 5};
    p.local[2] = {15, 15};
    p.remote[0] = {300, 200};
    p.remote[1] = {300 + r1.x, 200 + r1.y};
    p.remote[2] = {p.remote[1].x + r2.x, p.remote[1].y + r2.y};
    return p;
}

TEST(FlexureMath, CalibrationRelatesBothViewsPlainOrMirrored) {
    struct Case {
        double turnDeg;
        bool mirror;
        double offsetDeg;
    };
    // Mirrored, the offset is -b1 - a1: with a1 = 0 and b1 = -turn it is +turn again.
    const Case cases[] = {
        {30, false, 30}, {30, true, 30}, {-150, false, -150}, {170, true, 170}, {0, true, 0}};
    for (const Case& c : cases) {
        const CalibrationPositions p = TwoMoves(c.turnDeg, c.mirror);
        const std::optional<RemoteMapping> mapping = SolveRemoteMapping(p);
        ASSERT_TRUE(mapping) << c.turnDeg;
        EXPECT_EQ(mapping->mirrored, c.mirror) << c.turnDeg;
        EXPECT_NEAR(mapping->angleOffset * 180 / kPi, c.offsetDeg, 1e-9) << c.turnDeg;
        EXPECT_NEAR(mapping->scale, 0.5, 1e-12);
        // Each remote move maps back onto the local move it came with.
        const WestNorth first =
            MapRemote({p.remote[1].x - p.remote[0].x, p.remote[1].y - p.remote[0].y}, *mapping);
        const WestNorth second =
            MapRemote({p.remote[2].x - p.remote[1].x, p.remote[2].y - p.remote[1].y}, *mapping);
        EXPECT_NEAR(first.west, 10, 1e-9);
        EXPECT_NEAR(first.north, 0, 1e-9);
        EXPECT_NEAR(second.west, 0, 1e-9);
        EXPECT_NEAR(second.north, 10, 1e-9);
    }
}

TEST(FlexureMath, RemoteStarThatDoesNotMoveIsRefused) {
    CalibrationPositions still = TwoMoves(30, false);
    still.remote[1] = still.remote[0];
    still.remote[2] = still.remote[0];
    EXPECT_FALSE(SolveRemoteMapping(still));
    CalibrationPositions half = TwoMoves(30, false);
    half.remote[2] = {half.remote[1].x + 0.05, half.remote[1].y};  // second move too short
    EXPECT_FALSE(SolveRemoteMapping(half));
}

TEST(FlexureMath, AnglesReduceIntoHalfOpenInterval) {
    EXPECT_DOUBLE_EQ(ReduceAngle(kPi), kPi);
    EXPECT_DOUBLE_EQ(ReduceAngle(-kPi), kPi);
    EXPECT_NEAR(ReduceAngle(3 * kPi / 2), -kPi / 2, 1e-12);
    EXPECT_NEAR(ReduceAngle(-7 * kPi / 2), kPi / 2, 1e-12);
    EXPECT_NEAR(ReduceAngle(0.25), 0.25, 1e-15);
}

TEST(FlexureMath, FullScaleTable) {
    struct Case {
        double value;
        double scale;
    };
    const Case cases[] = {{0.5, 0.5},  {3, 5}, {1.1, 1}, {1.2, 5}, {6, 10}, {42, 50},
                          {0.07, 0.1}, {1, 1}, {0, 1},   {-2, 1},  {NAN, 1}};
    for (const Case& c : cases) {
        EXPECT_NEAR(FullScale(c.value), c.scale, 1e-12) << c.value;
    }
    // 0.5 on a full scale of 0.5 lies on the circle; 1.1 on 1 just outside it.
    EXPECT_NEAR(PolarOffset(0.5, 0, FullScale(0.5), 70).x, 70, 1e-9);
    EXPECT_NEAR(PolarOffset(1.1, kPi / 2, FullScale(1.1), 70).y, 77, 1e-9);
}

TEST(FlexureTracker, RemoteDriftShowsAsDeltaRateAndDistance) {
    const LocalGeometry identity{};
    FlexureTracker tracker([&] { return identity; }, 0.0);
    tracker.Zero({50, 50}, {100, 100}, 0.0);
    // The remote star drifts 0.1 pixel per second along its x, which (unturned, 1"/pixel) is
    // West; the local star stays.
    for (int i = 0; i <= 100; ++i) {
        const double t = i;
        tracker.Update(t, {50, 50}, {static_cast<float>(100 + 0.1 * t), 100});
    }
    const FlexureView& view = tracker.View();
    EXPECT_NEAR(view.local.west, 0, 1e-9);
    EXPECT_NEAR(view.remote.west, 10, 1e-4);
    EXPECT_NEAR(view.rate, 6.0, 1e-3);  // 0.1"/s
    EXPECT_NEAR(view.rateAngle, 0.0, 1e-6);
    EXPECT_NEAR(view.distance, 10.0, 1e-3);
    EXPECT_NEAR(view.smoothed.west, 9.75, 1e-3);  // mean of the last 5 s: 9.5 .. 10
    const FlexureReading r = tracker.Latest();
    EXPECT_NEAR(r.deltaEw, 10, 1e-4);
    EXPECT_NEAR(r.flexure, 10, 1e-3);
    EXPECT_NEAR(r.ew, 50, 1e-9);  // this star's position from the image centre
}

}  // namespace
}  // namespace corvale::dialogs
