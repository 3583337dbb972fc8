#include "corvale/telemetry/remote_command_values.h"

#include <gtest/gtest.h>

namespace corvale {
namespace {

RemoteCommand Command(RemoteCommandKind kind, std::int32_t w, std::int32_t l = 0) {
    return RemoteCommand{kind, w, l};
}

TEST(RemoteCommandValues, ShiftRatesAndRotatorAngle) {
    const RemoteShiftRates rates = ShiftRatesOf(Command(RemoteCommandKind::kSetShift, 10030, 9990));
    EXPECT_EQ(rates.east, 30.0f);
    EXPECT_EQ(rates.north, -10.0f);
    const RemoteShiftRates extreme =
        ShiftRatesOf(Command(RemoteCommandKind::kSetShift, -2147483647 - 1, 2147483647));
    EXPECT_EQ(extreme.east, -2147493648.0f);
    EXPECT_EQ(extreme.north, 2147473647.0f);

    EXPECT_EQ(RotatorAngleOf(Command(RemoteCommandKind::kRotatorAngle, 1805)), 180.5f);
    EXPECT_EQ(RotatorAngleOf(Command(RemoteCommandKind::kRotatorAngle, -905)), -90.5f);
}

TEST(RemoteCommandValues, DitherRadiusInPixels) {
    // 2" at 2"/pixel: half a pixel, raised to the least dither.
    RemoteDither dither = DitherOf(Command(RemoteCommandKind::kDitherRadius, 20), 2.0f);
    EXPECT_EQ(dither.sigma, 3.0f);
    EXPECT_EQ(dither.maxRadius, 6.0f);
    // 20" at 0.5"/pixel: 20 pixels.
    dither = DitherOf(Command(RemoteCommandKind::kDitherRadius, 200), 0.5f);
    EXPECT_FLOAT_EQ(dither.sigma, 20.0f);
    EXPECT_FLOAT_EQ(dither.maxRadius, 40.0f);
    // No image scale yet: one arc-second per pixel.
    dither = DitherOf(Command(RemoteCommandKind::kDitherRadius, 100), 0.0f);
    EXPECT_FLOAT_EQ(dither.sigma, 5.0f);
}

TEST(RemoteCommandValues, CentroidTypeGoesToBitsSixAndSeven) {
    // Bit 13 (the fitted position) goes with any choice of the four.
    EXPECT_EQ(ModeFlagsWithCentroidType(0xffffffffu, Command(RemoteCommandKind::kCentroidType, 0)),
              0xffffdf3fu);
    EXPECT_EQ(ModeFlagsWithCentroidType(0x1u, Command(RemoteCommandKind::kCentroidType, 2)), 0x81u);
    EXPECT_EQ(ModeFlagsWithCentroidType(0x0u, Command(RemoteCommandKind::kCentroidType, 7)), 0xc0u);
    EXPECT_EQ(ModeFlagsWithCentroidType(0x0u, Command(RemoteCommandKind::kCentroidType, -1)),
              0xc0u);
}

TEST(RemoteCommandValues, CentroidTypeFourSelectsTheFittedPosition) {
    EXPECT_EQ(ModeFlagsWithCentroidType(0xc1u, Command(RemoteCommandKind::kCentroidType, 4)),
              0x2001u);
    EXPECT_EQ(ModeFlagsWithCentroidType(0x2001u, Command(RemoteCommandKind::kCentroidType, 1)),
              0x41u);
    // Numbers beyond the five keep their two low bits, as before.
    EXPECT_EQ(ModeFlagsWithCentroidType(0x0u, Command(RemoteCommandKind::kCentroidType, 8)), 0x0u);
}

}  // namespace
}  // namespace corvale
