/*
 * Tests the frame image container and the star record. Allocate is checked for each pixel type's
 * layout and for refusing oversized blocks. ApplyPacking is checked for the step and channel
 * offset it sets, and FlipRows is checked on rows of any length. Borrow leaves a caller's buffer
 * intact once the image is gone, and StarRecord's Set and SetEmpty are checked for rounding and
 * for the found flag.
 */
#include "starsift/engine/frame_image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace starsift {
namespace {

TEST(FrameImage, AllocateDescribesEachPixelType) {
    struct Case {
        PixelType type;
        int bytesPerPixel;
        ElementKind kind;
    };
    const Case cases[] = {{PixelType::Rgb24, 3, ElementKind::UnsignedByte},
                          {PixelType::Rgb32, 4, ElementKind::UnsignedByte},
                          {PixelType::GrayInt, 4, ElementKind::SignedInt32},
                          {PixelType::GrayByte, 1, ElementKind::UnsignedByte},
                          {PixelType::GrayFloat, 4, ElementKind::Float32}};
    for (const Case& c : cases) {
        CFrameImage image;
        // Allocate returns 0 on success. A negative width is taken by its magnitude, so -7 gives a
        // 7-pixel row, and the final true argument asks for a zero-filled block.
        ASSERT_EQ(image.Allocate(-7, 5, c.type, true), 0);
        EXPECT_EQ(image.width, 7);
        EXPECT_EQ(image.height, 5);
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel);
        // The byte count is width x height x bytes per pixel, for example 7 x 5 x 4 = 140 for
        // Rgb32. The stride is one unpacked row.
        EXPECT_EQ(image.byteCount, 35 * c.bytesPerPixel);
        EXPECT_EQ(image.stride, 7 * c.bytesPerPixel);
        EXPECT_EQ(image.elementKind, c.kind);
        ASSERT_TRUE(image.HasBlock());
        for (int i = 0; i < image.byteCount; ++i) {
            ASSERT_EQ(image.data[i], 0);
        }
    }
}

TEST(FrameImage, RefusesByteCountsBeyondThirtyTwoBits) {
    CFrameImage image;
    ASSERT_EQ(image.Allocate(10, 10, PixelType::GrayByte, true), 0);
    // 65536 x 65536 x 4 bytes is 2^34, which does not fit in 32 bits, so Allocate refuses it with
    // kAllocateTooLarge before touching the image.
    EXPECT_EQ(image.Allocate(65536, 65536, PixelType::Rgb32, true), kAllocateTooLarge);
    // The earlier description and block are kept.
    EXPECT_EQ(image.width, 10);
    EXPECT_TRUE(image.HasBlock());
}

TEST(FrameImage, PackingsSetStepAndChannelOffset) {
    struct Case {
        Packing packing;
        int step;
        int offset;
    };
    const Case cases[] = {{Packing::YPlanar, 1, 0},      {Packing::YXPack, 2, 0},
                          {Packing::SecondSample, 2, 1}, {Packing::Rgb24Pack, 3, 1},
                          {Packing::Rgb32Pack, 4, 1},    {static_cast<Packing>(9), 1, 0}};
    for (const Case& c : cases) {
        CFrameImage image;
        image.Allocate(8, 2, PixelType::GrayByte, false);
        image.ApplyPacking(c.packing);
        EXPECT_EQ(image.step, c.step);
        EXPECT_EQ(image.channelOffset, c.offset);
        // Packing overrides bytesPerPixel and stride with the step, for example Rgb24Pack on 8
        // pixels gives a stride of 24.
        EXPECT_EQ(image.bytesPerPixel, c.step);
        EXPECT_EQ(image.stride, 8 * c.step);
    }
}

TEST(FrameImage, FlipRowsHandlesAnyRowLength) {
    // Rows far longer than a fixed scratch row of 40000 bytes.
    for (int width : {1, 3, 12000}) {
        for (int height : {1, 2, 5}) {
            CFrameImage image;
            ASSERT_EQ(image.Allocate(width, height, PixelType::Rgb32, true), 0);
            for (int row = 0; row < height; ++row) {
                // Each row is filled with its own number plus one, so after a flip, row r must
                // hold height - r at both its first and last byte.
                std::memset(image.data + row * image.stride, row + 1,
                            static_cast<size_t>(image.stride));
            }
            image.FlipRows();
            for (int row = 0; row < height; ++row) {
                EXPECT_EQ(image.data[row * image.stride], height - row);
                EXPECT_EQ(image.data[row * image.stride + image.stride - 1], height - row);
            }
        }
    }
}

TEST(FrameImage, BorrowedBlockSurvivesRelease) {
    uint8_t buffer[16] = {7};
    {
        CFrameImage image;
        image.Allocate(4, 4, PixelType::GrayByte, false);
        // The image points at the caller's buffer instead of its own block. When the image is
        // destroyed at the end of this scope, the buffer's first byte must still be 7.
        image.Borrow(buffer);
        EXPECT_TRUE(image.borrowed);
    }
    EXPECT_EQ(buffer[0], 7);
}

TEST(StarRecord, SetRoundsAndKeepsTheInvertedFoundVerdict) {
    StarRecord star;
    // The coordinates and the value are rounded to the nearest integer: 10.4 becomes 10, 20.6
    // becomes 21 and 99.5 becomes 100.
    star.Set(10.4f, 20.6f, 99.5f);
    EXPECT_EQ(star.ix, 10);
    EXPECT_EQ(star.iy, 21);
    EXPECT_EQ(star.ival, 100);
    // found reads false after a Set with nonzero values, and true after Set(0, 0, 0).
    EXPECT_FALSE(star.found);
    star.Set(0, 0, 0);
    EXPECT_TRUE(star.found);
    star.SetEmpty();
    EXPECT_FALSE(star.found);
    // SetEmpty marks the position with x = -1.
    EXPECT_EQ(star.x, -1.0f);
}

}  // namespace
}  // namespace starsift
