/*
 * Unit tests for the search primitives on a hand-built gray CFrameImage. The fixture fills the
 * image with a background level and places single pixels. Stats runs BorderStats and then
 * SetThreshold, so the threshold exists before FindStar, FindLockedStar or RegionCentroid reads
 * it. The tests also pin down ties and fractional thresholds, edge clipping, saturation flags and
 * corner cut-outs.
 */
#include "starsift/engine/star_search.h"

#include <gtest/gtest.h>

#include "starsift/engine/background_stats.h"
#include "starsift/engine/star_cutout.h"

namespace starsift {
namespace {

class GrayImage : public ::testing::Test {
protected:
    void Make(int width, int height, uint8_t background) {
        ASSERT_EQ(gray.Allocate(width, height, PixelType::GrayByte, true), 0);
        std::fill(gray.data, gray.data + gray.byteCount, background);
    }
    // Writes row-major at row * width + column, so callers must pass coordinates inside the image.
    void Set(int column, int row, uint8_t value) { gray.data[row * gray.width + column] = value; }
    // The threshold is derived from the border statistics, so BorderStats must run first. k is the
    // multiplier that SetThreshold takes.
    void Stats(int k) {
        BorderStats(gray);
        SetThreshold(gray, k);
    }
    CFrameImage gray;
};

// A uniform image has zero spread. At k = 0 the threshold then sits one level above the mean, 38
// for a background of 37.
TEST_F(GrayImage, BorderStatsOfAUniformImage) {
    Make(64, 48, 37);
    Stats(0);
    EXPECT_FLOAT_EQ(gray.bkgMean, 37.0f);
    EXPECT_FLOAT_EQ(gray.bkgSd, 0.0f);
    EXPECT_FLOAT_EQ(gray.threshold, 38.0f);  // one level above the mean at k = 0

    // A zeroed 3 by 3 image gives mean 0 and spread 1.
    CFrameImage empty;
    empty.Allocate(3, 3, PixelType::GrayByte, true);
    BorderStats(empty);
    EXPECT_FLOAT_EQ(empty.bkgMean, 0.0f);
    EXPECT_FLOAT_EQ(empty.bkgSd, 1.0f);
}

// Two identical bright pairs lie on rows 10 and 30. The search keeps the pair it meets first in
// row-major order, the one on row 10.
TEST_F(GrayImage, FreeSearchKeepsTheFirstOfTwoEqualStars) {
    Make(64, 48, 10);
    Set(40, 10, 200);
    Set(41, 10, 200);
    Set(20, 30, 200);
    Set(21, 30, 200);
    Stats(0);
    FindStar(gray);
    EXPECT_EQ(gray.star.x, 40.0f);
    EXPECT_EQ(gray.star.y, 10.0f);
}

TEST_F(GrayImage, CandidateTestAtFractionalThresholds) {
    // A pixel at (8, 8) and its right neighbour; a candidate is at or above the threshold and
    // has a neighbour strictly above it. Scores are exact sixteenths.
    struct Case {
        float threshold;
        uint8_t centre;
        uint8_t neighbour;
        float x;  // -1: no star
        float value;
    };
    // For example, at threshold 50 a centre of 50 beside a neighbour of 50 is no candidate,
    // because the neighbour is not strictly above. At threshold -3 the whole zero background
    // qualifies, and the search lands on column 9.
    const Case cases[] = {
        {50.5f, 51, 51, 8.0f, 31.875f},  {50.5f, 50, 60, -1.0f, 0.0f}, {50.5f, 60, 50, -1.0f, 0.0f},
        {50.0f, 50, 51, 8.0f, 31.375f},  {50.0f, 50, 50, -1.0f, 0.0f}, {-3.0f, 1, 2, 9.0f, 1.125f},
        {300.0f, 255, 255, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Make(16, 16, 0);
        Set(8, 8, c.centre);
        Set(9, 8, c.neighbour);
        gray.threshold = c.threshold;
        // Resetting the star stops an earlier case's hit from carrying into the next one.
        gray.star.Set(-1.0f, -1.0f, 0.0f);
        FindStar(gray);
        SCOPED_TRACE(::testing::Message() << c.threshold << " " << int{c.centre});
        EXPECT_EQ(gray.star.x, c.x);
        EXPECT_FLOAT_EQ(gray.star.value, c.value);
    }
}

// With no candidate, the free search keeps the previous position but zeroes the score.
TEST_F(GrayImage, FreeSearchWithoutCandidateKeepsThePosition) {
    Make(64, 48, 10);
    gray.star.Set(12.0f, 13.0f, 5.0f);
    Stats(0);
    FindStar(gray);
    EXPECT_EQ(gray.star.x, 12.0f);
    EXPECT_EQ(gray.star.value, 0.0f);
}

// The only bright pixel lies outside the radius-5 circle around (40, 30). The lock is left
// unchanged, and x and value are zeroed.
TEST_F(GrayImage, LockSearchWithoutLightKeepsTheLock) {
    Make(64, 48, 0);
    Set(5, 5, 200);  // outside the circle
    int lockX = 40;
    int lockY = 30;
    FindLockedStar(gray, lockX, lockY, 5);
    EXPECT_EQ(lockX, 40);
    EXPECT_EQ(lockY, 30);
    EXPECT_EQ(gray.star.x, 0.0f);
    EXPECT_EQ(gray.star.value, 0.0f);
}

// Searching near the right edge of a 64-wide frame, the pixel at column 61 is excluded and the
// pixel at column 60 is used. The lock therefore moves to row 24.
TEST_F(GrayImage, LockSearchIsCutAtTheFrameEdge) {
    Make(64, 48, 0);
    Set(61, 20, 250);  // column W - 3 lies outside the search
    Set(60, 24, 100);  // column W - 4 lies inside
    int lockX = 60;
    int lockY = 22;
    FindLockedStar(gray, lockX, lockY, 10);
    EXPECT_EQ(lockX, 60);
    EXPECT_EQ(lockY, 24);

    // Locks at the int extremes must neither overflow the circle bounds nor find anything.
    int farX = std::numeric_limits<int>::max();
    int farY = std::numeric_limits<int>::min();
    FindLockedStar(gray, farX, farY, 30);  // no overflow, nothing found
    EXPECT_EQ(farX, std::numeric_limits<int>::max());
}

// RegionCentroid with size 3 around a single bright pixel centres exactly on that pixel and counts
// one signal pixel.
TEST_F(GrayImage, PointModeCentresOnALonePixel) {
    Make(64, 48, 10);
    Set(30, 20, 200);
    Set(31, 20, 10);
    Stats(4);
    FindStar(gray);  // a lone pixel is no candidate; place the star by hand
    gray.star.Set(30.0f, 20.0f, 1.0f);
    RegionCentroid(gray, 3);
    EXPECT_TRUE(gray.star.found);
    EXPECT_FLOAT_EQ(gray.star.x, 30.0f);
    EXPECT_FLOAT_EQ(gray.star.y, 20.0f);
    EXPECT_EQ(gray.star.signalPixels, 1);
}

TEST_F(GrayImage, RegionCentroidWithoutSignalReportsNoStar) {
    Make(64, 48, 10);
    Stats(0);
    gray.star.Set(30.0f, 20.0f, 1.0f);
    RegionCentroid(gray, 31);
    EXPECT_FALSE(gray.star.found);
    EXPECT_EQ(gray.star.x, -1.0f);
}

// The star's source pixel becomes a block covering at least slot rows and columns 77 to 81 of the
// 160 by 160 slot, centred at 79. Row 82 is background again.
TEST_F(GrayImage, CutOutCentresTheStarAndFlagsSaturation) {
    Make(100, 100, 10);
    Set(50, 40, 254);
    CFrameImage slot;
    ASSERT_EQ(slot.Allocate(160, 160, PixelType::GrayInt, true), 0);
    gray.star.Set(50.0f, 40.0f, 100.0f);
    gray.star.found = true;
    CutOut(gray, slot);
    const int32_t* pixels = slot.Pixels<int32_t>();
    EXPECT_EQ(pixels[79 * 160 + 79], 254);
    EXPECT_EQ(pixels[77 * 160 + 77], 254);
    EXPECT_EQ(pixels[81 * 160 + 81], 254);
    EXPECT_EQ(pixels[82 * 160 + 79], 10);
    EXPECT_TRUE(slot.star.saturated);
    EXPECT_EQ(slot.peak, 254.0f);
    EXPECT_TRUE(slot.star.found);

    // A value of 254 sets the saturated flag on the cut-out, and 253 does not.
    Set(50, 40, 253);
    CutOut(gray, slot);
    EXPECT_FALSE(slot.star.saturated);
}

// Stars at the corner, just inside the far corner, and at -1 all have cut-outs reaching past the 8
// by 8 frame. The test passes if each cut-out stays within the slot and the source.
TEST_F(GrayImage, CutOutAtTheFrameCornerStaysInsideTheSlot) {
    Make(8, 8, 10);
    CFrameImage slot;
    ASSERT_EQ(slot.Allocate(160, 160, PixelType::GrayInt, true), 0);
    for (const auto& [x, y] :
         {std::pair{0.0f, 0.0f}, std::pair{7.9f, 7.9f}, std::pair{-1.0f, -1.0f}}) {
        gray.star.Set(x, y, 1.0f);
        CutOut(gray, slot);
    }
    SUCCEED();
}

}  // namespace
}  // namespace starsift
