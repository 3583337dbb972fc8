/*
 * Checks how the engine turns input frames into its gray image: each supported pixel format,
 * padded rows, the flip and negative mode flags, keeping the format across a resize, the rule on
 * inverted rows, and the byte-size and name helpers. GrayOf is the shared path. It configures a
 * fresh StarEngine, runs one ProcessFrame and copies out graySource, so each case sees the
 * conversion of exactly one frame.
 */
#include "starsift/engine/pixel_conversion.h"

#include <gtest/gtest.h>

#include <vector>

#include "starsift/engine/mode_flags.h"
#include "starsift/engine/pixel_format.h"
#include "test_frames.h"

namespace starsift {
namespace {

// Converts one frame of `format` through the engine and returns its gray image.
std::vector<uint8_t> GrayOf(PixelFormat format, const std::vector<uint8_t>& frame, int width,
                            int height, uint32_t flags = 0, int stride = 0) {
    EngineEnvironment environment;
    StarEngine engine(environment);
    engine.SetFrameSize(width, height);
    // The flags are in place before the frame is processed; the flip and negative cases depend on
    // them.
    engine.parameters().modeFlags = flags;
    EXPECT_TRUE(engine.SetInputFormat(format));
    // The output holds four bytes per pixel; for the 6 x 4 frames that is 96 bytes.
    std::vector<uint8_t> output(static_cast<size_t>(width * height * 4));
    InputFrame input;
    input.data = frame.data();
    input.size = frame.size();
    input.width = width;
    input.height = height;
    // The packed-row cases pass a stride of 0, while PaddedRowsAreSkipped passes the bytes per row
    // explicitly.
    input.stride = stride;
    input.format = format;
    OutputFrame out;
    out.data = output.data();
    out.size = output.size();
    EXPECT_EQ(engine.ProcessFrame(input, out), S_OK);
    const CFrameImage& gray = engine.graySource();
    // The result is byteCount bytes of the gray image, which in these tests compares equal to a
    // width * height vector, one byte per pixel.
    return std::vector<uint8_t>(gray.data, gray.data + gray.byteCount);
}

TEST(PixelConversion, EachFormatGivesItsGraySample) {
    const int w = 6;
    const int h = 4;
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> bgrx;
    std::vector<uint8_t> yuy2;
    std::vector<uint8_t> planar;
    std::vector<uint8_t> expected;
    // Pixel i gets the gray value i * 7 + 3, kept in a uint8_t: 3, 10, and so on up to 164 for i =
    // 23. Each format stores that value where its gray sample is read.
    for (int i = 0; i < w * h; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 7 + 3);
        expected.push_back(v);
        // In the three-byte layout the value is the third byte, after 10 and 20, so the gray image
        // must take that byte and ignore the other two.
        bgr.insert(bgr.end(), {10, 20, v});
        bgrx.insert(bgrx.end(), {10, 20, v, 99});
        // YUY2 pairs each luma byte with a chroma byte that alternates between 128 and 129; only
        // the luma may reach the gray image.
        yuy2.insert(yuy2.end(), {v, static_cast<uint8_t>(128 + (i % 2))});
    }
    planar = expected;
    // 6 * 4 * 3 / 2 = 36 bytes: the 24 luma bytes first, then 12 bytes of 77. The planar formats
    // and Gray8 all read this same buffer, and each must yield just the first 24 bytes.
    planar.resize(static_cast<size_t>(w * h * 3 / 2), 77);  // chroma planes after the Y plane

    EXPECT_EQ(GrayOf(PixelFormat::Bgr, bgr, w, h), expected);
    EXPECT_EQ(GrayOf(PixelFormat::Bgrx, bgrx, w, h), expected);
    EXPECT_EQ(GrayOf(PixelFormat::Yuy2, yuy2, w, h), expected);
    for (PixelFormat format :
         {PixelFormat::I420, PixelFormat::Yv12, PixelFormat::Yvu9, PixelFormat::Gray8}) {
        EXPECT_EQ(GrayOf(format, planar, w, h), expected) << PixelFormatName(format);
    }
}

TEST(PixelConversion, PaddedRowsAreSkipped) {
    const int w = 3;
    const int h = 3;
    // Three rows of three pixels at stride 4 leave one pad byte after each of the first two rows
    // and none after the last, so 11 bytes are enough.
    const std::vector<uint8_t> padded = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9};
    EXPECT_EQ(GrayOf(PixelFormat::Gray8, padded, w, h, 0, 4),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Rows of 9 bytes at stride 12 leave three zero pad bytes after rows one and two, giving 2 *
    // 12 + 9 = 33 bytes; each pixel's gray value is its third byte.
    const std::vector<uint8_t> bgrPadded = {0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 0,
                                            5, 0, 0, 6, 0, 0, 0, 0, 0, 7, 0, 0, 8, 0, 0, 9};
    EXPECT_EQ(GrayOf(PixelFormat::Bgr, bgrPadded, w, h, 0, 12),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(PixelConversion, FlipAndNegativeFollowTheModeFlags) {
    const std::vector<uint8_t> frame = {0, 10, 20, 255, 30, 40};  // 2 x 3
    struct Case {
        uint32_t flags;
        std::vector<uint8_t> expected;
    };
    // UpsideDown alone and AllowUpsideDown alone each reverse the row order, and the two together
    // cancel out. NegativeImage gives 255 minus each value, so 10 becomes 245.
    const Case cases[] = {
        {0, {0, 10, 20, 255, 30, 40}},
        {ModeFlags::UpsideDown, {30, 40, 20, 255, 0, 10}},
        {ModeFlags::AllowUpsideDown, {30, 40, 20, 255, 0, 10}},
        {ModeFlags::AllowUpsideDown | ModeFlags::UpsideDown, {0, 10, 20, 255, 30, 40}},
        {ModeFlags::NegativeImage, {255, 245, 235, 0, 225, 215}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GrayOf(PixelFormat::Gray8, frame, 2, 3, c.flags), c.expected)
            << std::hex << c.flags;
    }
}

// The format is chosen before ResizeAll reallocates the engine for 4 x 2, and the next frame must
// still be read as YUY2: its luma bytes 1 to 8 come out as the gray image.
TEST(PixelConversion, InputFormatSurvivesAReallocation) {
    EngineEnvironment environment;
    StarEngine engine(environment);
    ASSERT_TRUE(engine.SetInputFormat(PixelFormat::Yuy2));
    ASSERT_EQ(engine.ResizeAll(4, 2), 0);
    const std::vector<uint8_t> yuy2 = {1, 128, 2, 128, 3, 128, 4, 128,
                                       5, 128, 6, 128, 7, 128, 8, 128};
    std::vector<uint8_t> output(4 * 2 * 4);
    InputFrame input;
    input.data = yuy2.data();
    input.size = yuy2.size();
    input.width = 4;
    input.height = 2;
    input.format = PixelFormat::Yuy2;
    OutputFrame out;
    out.data = output.data();
    out.size = output.size();
    ASSERT_EQ(engine.ProcessFrame(input, out), S_OK);
    const CFrameImage& gray = engine.graySource();
    EXPECT_EQ(std::vector<uint8_t>(gray.data, gray.data + gray.byteCount),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PixelConversion, InvertedRowsNeedAllowUpsideDown) {
    EngineEnvironment environment;
    StarEngine engine(environment);
    // Inverted rows (second argument true) are refused while AllowUpsideDown is missing from the
    // mode flags, and accepted once it is set.
    EXPECT_FALSE(engine.SetInputFormat(PixelFormat::Bgrx, true));
    engine.parameters().modeFlags = ModeFlags::AllowUpsideDown;
    EXPECT_TRUE(engine.SetInputFormat(PixelFormat::Bgrx, true));
}

TEST(PixelConversion, RequiredInputBytesRefusesImpossibleLayouts) {
    // YUY2 takes two bytes per pixel. Bgr at stride 12 needs a full stride for every row but the
    // last, plus one packed row: 12 + 3 * 3 = 21.
    EXPECT_EQ(RequiredInputBytes(PixelFormat::Yuy2, 640, 480, 0), 640u * 480u * 2u);
    EXPECT_EQ(RequiredInputBytes(PixelFormat::Bgr, 3, 2, 12), 12u + 9u);
    // A stride shorter than a row of ten four-byte pixels (40 bytes), or a zero width, gives 0
    // instead of a size.
    EXPECT_EQ(RequiredInputBytes(PixelFormat::Bgrx, 10, 10, 8), 0u);  // stride below a row
    EXPECT_EQ(RequiredInputBytes(PixelFormat::Gray8, 0, 10, 0), 0u);
    // NV12 has no parse result, while the name YV12 maps to PixelFormat::Yv12.
    EXPECT_FALSE(ParsePixelFormat("NV12").has_value());
    EXPECT_EQ(ParsePixelFormat("YV12"), PixelFormat::Yv12);
}

}  // namespace
}  // namespace starsift
