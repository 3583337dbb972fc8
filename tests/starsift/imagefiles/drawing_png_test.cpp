/*
 * Checks the two PNG writers by reading their files back with Qt's QImage. DrawingFileWriter
 * records pixels, texts and pen lines into a drawing file, ConvertDrawingToPng replays that file
 * into a PNG, and the test compares chosen pixel colours. Failures are reported as PngResult
 * values: an unreadable input, a malformed drawing or an unwritable output. WriteBgrxFramePng
 * saves a raw frame with a row stride and returns false when the buffer or stride is too small for
 * the size.
 */
#include "starsift/imagefiles/drawing_png.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <fstream>

#include "imagefiles_test_support.h"
#include "starsift/engine/drawing_file.h"
#include "starsift/imagefiles/frame_png.h"

namespace starsift {
namespace {

namespace fs = std::filesystem;

class DrawingPng : public ::testing::Test {
protected:
    // EnsureGui runs once before the suite's tests.
    static void SetUpTestSuite() { testing::EnsureGui(); }
};

QImage Load(const fs::path& path) {
    return QImage(QString::fromStdString(path.string()), "PNG");
}

TEST_F(DrawingPng, PixelsTextsAndLinesAreReplayed) {
    testing::TemporaryFolder folder("drawing");
    DrawingFileWriter writer(120, 60);
    // SetPixel takes its colour as blue, green, red: (0, 0, 255) reads back as red. The braced
    // colours below are in red, green, blue order.
    writer.SetPixel(0, 0, 0, 0, 255);     // red
    writer.SetPixel(119, 59, 255, 0, 0);  // blue
    writer.TextColour({255, 255, 255});
    writer.TextBackground({0, 0, 128});
    writer.Text(5, 10, "Stacked");
    writer.Pen({0, 160, 192});
    writer.MoveTo(10, 50);
    writer.LineTo(100, 50);
    ASSERT_TRUE(writer.Save(folder / "QV_a.fqv"));

    ASSERT_EQ(ConvertDrawingToPng(folder / "QV_a.fqv", folder / "QV_a.png"), PngResult::Ok);
    const QImage image = Load(folder / "QV_a.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 120);
    EXPECT_EQ(image.height(), 60);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(119, 59), QColor(0, 0, 255));
    // The horizontal line from (10, 50) to (100, 50) covers (50, 50), while row 49 stays black, so
    // the line is one pixel high on a black background.
    EXPECT_EQ(image.pixelColor(50, 50), QColor(0, 160, 192));
    EXPECT_EQ(image.pixelColor(50, 49), QColor(0, 0, 0));
    // The text sits on its background from its top-left corner, with some white in it.
    EXPECT_EQ(image.pixelColor(5, 10), QColor(0, 0, 128));
    int bright = 0;
    // More than 20 light pixels in the 55 x 15 box after the text's corner show that white glyphs
    // were drawn.
    for (int y = 10; y < 25; ++y) {
        for (int x = 5; x < 60; ++x) {
            bright += image.pixelColor(x, y).lightness() > 160 ? 1 : 0;
        }
    }
    EXPECT_GT(bright, 20);
    EXPECT_EQ(image.pixelColor(5, 9), QColor(0, 0, 0));
}

TEST_F(DrawingPng, UnreadableDrawingsAndUnwritablePngsAreReported) {
    testing::TemporaryFolder folder("drawing-fail");
    EXPECT_EQ(ConvertDrawingToPng(folder / "missing.fqv", folder / "x.png"),
              PngResult::CannotReadDrawing);
    // An eight-byte file gives BadDrawing, and no PNG is left behind.
    std::ofstream(folder / "short.fqv", std::ios::binary) << std::string("\x04\0\0\0\x04\0\0\0", 8);
    EXPECT_EQ(ConvertDrawingToPng(folder / "short.fqv", folder / "x.png"), PngResult::BadDrawing);
    EXPECT_FALSE(fs::exists(folder / "x.png"));
    // A valid 2 x 2 drawing still fails when the output's folder does not exist.
    ASSERT_TRUE(DrawingFileWriter(2, 2).Save(folder / "ok.fqv"));
    EXPECT_EQ(ConvertDrawingToPng(folder / "ok.fqv", folder / "missing" / "x.png"),
              PngResult::CannotWritePng);
}

TEST(FramePng, BgrxFrameIsSavedTopRowFirst) {
    testing::TemporaryFolder folder("frame");
    const int width = 5;
    const int height = 3;
    // A stride of 24 is wider than 5 pixels x 4 bytes = 20, so each row carries 4 padding bytes.
    // Pixel (4, 2) starts at byte 2 * 24 + 16 = 64, and its byte +2 is red.
    const int stride = 24;
    std::vector<uint8_t> frame(static_cast<size_t>(stride) * height, 0);
    frame[0] = 255;                       // (0, 0) blue
    frame[2 * stride + 4 * 4 + 2] = 200;  // (4, 2) red
    ASSERT_TRUE(
        WriteBgrxFramePng(frame.data(), frame.size(), width, height, stride, folder / "frame.png"));
    const QImage image = Load(folder / "frame.png");
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(4, 2), QColor(200, 0, 0));
    // The last row needs 2 * 24 + 20 = 68 bytes; a size of 67 is refused. So is a stride of 12,
    // below the 20 bytes a row needs, and the short buffer leaves no file.
    EXPECT_FALSE(WriteBgrxFramePng(frame.data(), 2 * stride + 4 * width - 1, width, height, stride,
                                   folder / "short.png"));
    EXPECT_FALSE(
        WriteBgrxFramePng(frame.data(), frame.size(), width, height, 12, folder / "narrow.png"));
    EXPECT_FALSE(fs::exists(folder / "short.png"));
}

}  // namespace
}  // namespace starsift
