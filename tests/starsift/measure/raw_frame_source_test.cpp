/*
 * Checks how headerless raw frame files are sized and read. RawFrameBytes gives the bytes of one
 * frame for each pixel format and returns zero for out-of-range widths or heights. RawFrameStride
 * gives a row pitch only where rows are padded. OpenRawSource opens a file of back-to-back frames
 * of that size and refuses a file without one complete frame. Read then yields frames until End,
 * or Truncated when leftover bytes cannot fill a frame.
 */
#include "starsift/measure/raw_frame_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "measure_test_files.h"

namespace starsift::measure {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;
using testing::WriteBytes;

TEST(RawFrameBytesTest, FollowsEachFormatsLayout) {
    struct Case {
        PixelFormat format;
        int width;
        int height;
        uint64_t bytes;
    };
    // Worked sizes: YUY2 3x2 rounds the width up to 4 pixels of 2 bytes, so 8 per row and 16 in
    // all. I420 5x3 is 15 luma bytes plus two 3x2 chroma planes. YVU9 640x480 adds two 160x120
    // planes. BGRX at 16384 square is 4 bytes a pixel, and one column more gives 0.
    const std::vector<Case> cases = {
        {PixelFormat::Gray8, 640, 480, 307200},
        {PixelFormat::Yuy2, 640, 480, 614400},
        {PixelFormat::Yuy2, 3, 2, 16},  // odd width: the last pair is whole
        {PixelFormat::Bgr, 640, 480, 921600},
        {PixelFormat::Bgrx, 640, 480, 1228800},
        {PixelFormat::I420, 640, 480, 460800},
        {PixelFormat::Yv12, 640, 480, 460800},
        {PixelFormat::I420, 5, 3, 15 + 2 * 3 * 2},  // chroma planes round up
        {PixelFormat::Yv12, 1, 1, 3},
        {PixelFormat::Yvu9, 640, 480, 307200 + 2 * 160 * 120},
        {PixelFormat::Bgrx, 16384, 16384, 1073741824ull},
        {PixelFormat::Gray8, 0, 480, 0},
        {PixelFormat::Gray8, 640, -1, 0},
        {PixelFormat::Bgrx, 16385, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RawFrameBytes(c.format, c.width, c.height), c.bytes)
            << PixelFormatName(c.format) << " " << c.width << "x" << c.height;
    }
}

TEST(RawFrameBytesTest, OnlyOddWidthYuy2RowsNeedAStride) {
    // Width 3 is padded to 4 pixels of 2 bytes, giving a stride of 8; zero means rows are packed
    // with no padding.
    EXPECT_EQ(RawFrameStride(PixelFormat::Yuy2, 3), 8);
    EXPECT_EQ(RawFrameStride(PixelFormat::Yuy2, 4), 0);
    EXPECT_EQ(RawFrameStride(PixelFormat::Gray8, 3), 0);
    EXPECT_EQ(RawFrameStride(PixelFormat::I420, 5), 0);
}

class RawFrameSourceTest : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(RawFrameSourceTest, ReadsBackToBackFramesAndReportsAPartialLastOne) {
    // Two and a half 4x2 YUY2 frames (16 bytes each).
    std::string body;
    // Byte i holds value i, so a frame's first and last bytes reveal its offset in the file.
    for (int i = 0; i < 40; ++i) {
        body.push_back(static_cast<char>(i));
    }
    WriteBytes(folder_ / "frames.raw", body);
    std::string error;
    auto source = OpenRawSource(folder_ / "frames.raw", PixelFormat::Yuy2, 4, 2, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->format(), PixelFormat::Yuy2);
    EXPECT_EQ(source->frameBytes(), 16u);
    std::vector<uint8_t> frame;
    std::string message;
    ASSERT_EQ(source->Read(frame, message), ReadStatus::Frame);
    EXPECT_EQ(frame.front(), 0);
    ASSERT_EQ(source->Read(frame, message), ReadStatus::Frame);
    EXPECT_EQ(frame.front(), 16);
    EXPECT_EQ(frame.back(), 31);
    // After two 16-byte frames, 8 of the 40 bytes remain, too few for a third frame.
    EXPECT_EQ(source->Read(frame, message), ReadStatus::Truncated);
    EXPECT_THAT(message, HasSubstr("8 of 16 bytes"));
}

TEST_F(RawFrameSourceTest, ExactFileEndsCleanly) {
    // An I420 4x2 frame is 8 luma bytes plus two 2x1 chroma planes, 12 in all, so these 24 bytes
    // hold exactly two frames.
    WriteBytes(folder_ / "frames.raw", std::string(2 * 12, '\x05'));
    std::string error;
    auto source = OpenRawSource(folder_ / "frames.raw", PixelFormat::I420, 4, 2, error);
    ASSERT_NE(source, nullptr) << error;
    std::vector<uint8_t> frame;
    std::string message;
    EXPECT_EQ(source->Read(frame, message), ReadStatus::Frame);
    EXPECT_EQ(source->Read(frame, message), ReadStatus::Frame);
    EXPECT_EQ(source->Read(frame, message), ReadStatus::End);
    // Further reads past the end keep returning End rather than some other status.
    EXPECT_EQ(source->Read(frame, message), ReadStatus::End);
}

TEST_F(RawFrameSourceTest, RefusesFilesWithoutOneCompleteFrame) {
    WriteBytes(folder_ / "empty.raw", "");
    // A Gray8 4x3 frame needs 12 bytes, so 11 bytes is one short.
    WriteBytes(folder_ / "short.raw", std::string(11, 'a'));
    std::string error;
    EXPECT_EQ(OpenRawSource(folder_ / "empty.raw", PixelFormat::Gray8, 4, 3, error), nullptr);
    EXPECT_THAT(error, HasSubstr("too short"));
    EXPECT_EQ(OpenRawSource(folder_ / "short.raw", PixelFormat::Gray8, 4, 3, error), nullptr);
    EXPECT_THAT(error, HasSubstr("11 of 12 bytes"));
    EXPECT_EQ(OpenRawSource(folder_ / "missing.raw", PixelFormat::Gray8, 4, 3, error), nullptr);
    EXPECT_THAT(error, HasSubstr("missing.raw"));
    // Zero width is refused with a frame size message even though the file exists and holds bytes.
    EXPECT_EQ(OpenRawSource(folder_ / "short.raw", PixelFormat::Gray8, 0, 3, error), nullptr);
    EXPECT_THAT(error, HasSubstr("frame size"));
}

}  // namespace
}  // namespace starsift::measure
