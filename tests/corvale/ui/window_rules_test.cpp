/*
 * Checks the pure rules behind the window's controls. SelectCombos maps setup values to combo
 * entry indices and may snap a setup value onto an entry. StackLength turns a stack time and a
 * frame rate into a whole frame count. The entry readers accept numbers only. The view geometry
 * fits a frame into an area and maps a ctrl-click in that area back to a frame pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvale/ui/combo_entries.h"
#include "corvale/ui/view_geometry.h"

namespace corvale {
namespace {

// Each case gives the setup value, the entry index SelectCombos should choose and the value the
// setup should hold afterwards.
struct LockRadiusCase {
    int setup;
    int entry;
    int snapped;
};

// The nearest entry wins, and on a tie the earlier one is kept. Values below or above the list go
// to its first or last entry. In each case the setup's LockRadius is rewritten to the chosen
// entry's value.
TEST(SelectCombosTest, LockRadiusSnapsToTheNearestEntryTheFirstOfEquals) {
    const LockRadiusCase cases[] = {
        {15, 4, 15},      // in the list
        {30, 5, 25},      // 25 differs by 5, 50 by 20
        {6, 1, 5},        // a tie between 5 and 7 keeps the first
        {0, 0, 2},        // below the list
        {1000, 10, 200},  // above it
    };
    for (const LockRadiusCase& c : cases) {
        SetupData data;
        data.LockRadius = c.setup;
        const ComboSelection selection = SelectCombos(data);
        EXPECT_EQ(selection.lockRadius, c.entry) << c.setup;
        EXPECT_EQ(data.LockRadius, c.snapped) << c.setup;
    }
}

// Only StackTime is rewritten, from 0.25 to the 0.2 entry (index 2). BkgThreshold 3,
// AcceptFraction 0.6 and GuidePeriod 3.0 still select entries 4, 4 and 3 but keep their own
// values.
TEST(SelectCombosTest, StackTimeOutsideTheListBecomesTwoTenthsTheOthersKeepTheirValues) {
    SetupData data;
    data.StackTime = 0.25f;
    data.BkgThreshold = 3;
    data.AcceptFraction = 0.6f;
    data.GuidePeriod = 3.0f;
    const ComboSelection selection = SelectCombos(data);
    EXPECT_EQ(selection.stackTime, 2);
    EXPECT_FLOAT_EQ(data.StackTime, 0.2f);
    EXPECT_EQ(selection.starThreshold, 4);
    EXPECT_EQ(data.BkgThreshold, 3);
    EXPECT_EQ(selection.acceptFraction, 4);
    EXPECT_FLOAT_EQ(data.AcceptFraction, 0.6f);
    EXPECT_EQ(selection.guidePeriod, 3);
    EXPECT_FLOAT_EQ(data.GuidePeriod, 3.0f);
}

// Reads the selected entries' texts back, so index and list agree for values that are in the list.
TEST(SelectCombosTest, ValuesInTheListSelectTheirEntries) {
    SetupData data;
    data.StackTime = 1.5f;
    data.BkgThreshold = 75;
    data.AcceptFraction = 0.1f;
    data.GuidePeriod = 7.5f;
    const ComboSelection selection = SelectCombos(data);
    EXPECT_EQ(kStackTimeEntries[selection.stackTime], "1.5");
    EXPECT_EQ(kStarThresholdEntries[selection.starThreshold], "75");
    EXPECT_EQ(kAcceptFractionEntries[selection.acceptFraction], "0.10");
    EXPECT_EQ(kGuidePeriodEntries[selection.guidePeriod], "7.5");
}

// Whole frames, never fewer than one. 0.5 s at 30 per second gives 15. 0.35 s at 10 gives 3.5,
// which yields 3. 0.01 s at 30 gives 0.3, which is raised to 1. A zero or NaN rate gives 1.
TEST(StackLengthTest, WholeFramesAtLeastOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double stackTime;
        double rate;
        int frames;
    } cases[] = {{0, 30, 1},    {0.5, 0, 1},   {0.5, 30, 15},
                 {0.35, 10, 3}, {0.5, nan, 1}, {0.01, 30, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(StackLength(c.stackTime, c.rate), c.frames) << c.stackTime << " " << c.rate;
    }
}

// The readers' results test false when the text is empty or is not wholly a number, as with "x5".
TEST(EntryReadingTest, NumbersOnly) {
    EXPECT_EQ(ReadDecimalEntry("0.75"), 0.75);
    EXPECT_EQ(ReadWholeEntry("25"), 25);
    EXPECT_FALSE(ReadDecimalEntry("abc"));
    EXPECT_FALSE(ReadDecimalEntry(""));
    EXPECT_FALSE(ReadWholeEntry("x5"));
}

// 1280 x 720 in 640 x 480 is scaled by 0.5 to 640 x 360 and centred, so y = (480 − 360) / 2 = 60.
// 480 x 640 is scaled by 0.75 to 360 x 480, so x = (640 − 360) / 2 = 140. A 0 x 0 frame fits with
// zero width.
TEST(ViewGeometryTest, FrameIsFittedAndCentred) {
    const ViewRect wide = FitFrame(640, 480, 1280, 720);
    EXPECT_EQ(wide.x, 0);
    EXPECT_EQ(wide.y, 60);
    EXPECT_EQ(wide.width, 640);
    EXPECT_EQ(wide.height, 360);
    const ViewRect tall = FitFrame(640, 480, 480, 640);
    EXPECT_EQ(tall.x, 140);
    EXPECT_EQ(tall.y, 0);
    EXPECT_EQ(tall.width, 360);
    EXPECT_EQ(tall.height, 480);
    const ViewRect none = FitFrame(640, 480, 0, 0);
    EXPECT_EQ(none.width, 0);
}

// In the wide cases both click coordinates are doubled: 320, 100 gives 640, 200. In the tall case
// they are multiplied by 4/3: 180, 240 gives 240, 320. Clicks on column 0, on the last column or
// row, or in an unmeasured area give no position.
TEST(ViewGeometryTest, CtrlClickPicksTheFramePixel) {
    const struct {
        int cx, cy, areaW, areaH, frameW, frameH;
        std::optional<PixelPosition> expected;
    } cases[] = {
        {320, 100, 640, 480, 1280, 720, PixelPosition{640, 200}},
        {1, 1, 640, 480, 640, 480, PixelPosition{1, 1}},
        {0, 100, 640, 480, 1280, 720, std::nullopt},              // on the border
        {639, 100, 640, 480, 1280, 720, std::nullopt},            // A - 1
        {320, 479, 640, 480, 1280, 720, std::nullopt},            // B - 1
        {100, 100, 0, 480, 1280, 720, std::nullopt},              // no area measured
        {180, 240, 640, 480, 480, 640, PixelPosition{240, 320}},  // a tall frame: 360 x 480 shown
    };
    for (const auto& c : cases) {
        const auto position =
            LockPositionForClick(c.cx, c.cy, c.areaW, c.areaH, c.frameW, c.frameH);
        // Presence is asserted first, so `expected` is only dereferenced when both sides hold a
        // value.
        ASSERT_EQ(position.has_value(), c.expected.has_value()) << c.cx << "," << c.cy;
        if (position) {
            EXPECT_EQ(position->x, c.expected->x) << c.cx << "," << c.cy;
            EXPECT_EQ(position->y, c.expected->y) << c.cx << "," << c.cy;
        }
    }
}

}  // namespace
}  // namespace corvale
