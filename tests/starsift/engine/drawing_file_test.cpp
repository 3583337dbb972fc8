/*
 * Writes small drawings with DrawingFileWriter and reads them back with ParseDrawing and
 * ReadDrawingFile. The byte layout is checked directly: an 8-byte header holding width and height,
 * three bytes per pixel, then one record per drawing call and an end code. Damaged copies of the
 * same bytes show which faults fail the read and which just stop it, keeping the records before
 * the fault.
 */
#include "starsift/engine/drawing_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace starsift {
namespace {

// SetPixel writes pixel bytes rather than a record, so this drawing holds seven records.
std::vector<uint8_t> SmallDrawing() {
    DrawingFileWriter writer(3, 2);
    writer.SetPixel(2, 1, 10, 20, 30);
    writer.TextColour({255, 255, 255});
    writer.TextBackground({1, 2, 3});
    writer.Text(-5, 7, "Raw");
    writer.Pen({0, 160, 192});
    writer.MoveTo(5, 320);
    writer.LineTo(7, 300);
    writer.RemovePen();
    return writer.Bytes();
}

TEST(DrawingFile, RecordsReadBackAsWritten) {
    const std::vector<uint8_t> bytes = SmallDrawing();
    // Header, 3 x 2 pixels, 4 + 4 + 16 + 4 + 9 + 9 + 1 record bytes and the end code.
    ASSERT_EQ(bytes.size(), 8u + 18u + 47u + 1u);
    // Width and height are read low byte first; the damaged cases below rely on that.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[4], 2);
    // Pixel (2, 1) is the last one: blue, green, red.
    EXPECT_EQ(bytes[8 + 15], 10);
    EXPECT_EQ(bytes[8 + 17], 30);
    EXPECT_EQ(bytes.back(), 0);

    Drawing drawing;
    ASSERT_EQ(ParseDrawing(bytes, drawing), DrawingReadStatus::Ok);
    EXPECT_EQ(drawing.width, 3);
    EXPECT_EQ(drawing.height, 2);
    ASSERT_EQ(drawing.records.size(), 7u);
    EXPECT_EQ(drawing.records[1].code, DrawingCode::TextBackground);
    EXPECT_EQ(drawing.records[1].colour.blue, 3);
    EXPECT_EQ(drawing.records[2].code, DrawingCode::Text);
    EXPECT_EQ(drawing.records[2].x, -5);
    EXPECT_EQ(drawing.records[2].y, 7);
    EXPECT_EQ(drawing.records[2].text, "Raw");
    EXPECT_EQ(drawing.records[5].code, DrawingCode::LineTo);
    EXPECT_EQ(drawing.records[5].y, 300);
    EXPECT_EQ(drawing.records[6].code, DrawingCode::RemovePen);
}

TEST(DrawingFile, DamagedFilesAreRefusedOrCutShort) {
    const std::vector<uint8_t> good = SmallDrawing();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        DrawingReadStatus status;
        size_t records;
    };
    std::vector<uint8_t> zeroWidth = good;
    zeroWidth[0] = 0;
    std::vector<uint8_t> negativeHeight = good;
    // Four 0xFF bytes make a negative height.
    std::memset(negativeHeight.data() + 4, 0xFF, 4);
    std::vector<uint8_t> huge = good;
    huge[2] = 1;  // 65539 pixels wide
    std::vector<uint8_t> unknownCode = good;
    // The first record takes 4 bytes from offset 26, so the second record's code is at 30.
    unknownCode[8 + 18 + 4] = 9;  // the second record
    std::vector<uint8_t> longText = good;
    // The text record starts at offset 34; its length bytes sit nine bytes in, and 0x00, 0x02 read
    // low byte first give 512.
    longText[8 + 18 + 8 + 9] = 0x00;
    longText[8 + 18 + 8 + 10] = 0x02;  // 512 bytes
    const Case cases[] = {
        {"zero width", zeroWidth, DrawingReadStatus::BadSize, 0},
        {"negative height", negativeHeight, DrawingReadStatus::BadSize, 0},
        {"huge width", huge, DrawingReadStatus::BadSize, 0},
        {"short header", {3, 0, 0}, DrawingReadStatus::BadSize, 0},
        {"missing pixels", {good.begin(), good.begin() + 20}, DrawingReadStatus::MissingPixels, 0},
        {"no records", {good.begin(), good.begin() + 26}, DrawingReadStatus::Ok, 0},
        {"cut record", {good.begin(), good.begin() + 32}, DrawingReadStatus::Ok, 1},
        {"unknown code", unknownCode, DrawingReadStatus::Ok, 1},
        {"text too long", longText, DrawingReadStatus::Ok, 2},
    };
    for (const Case& c : cases) {
        Drawing drawing;
        EXPECT_EQ(ParseDrawing(c.bytes, drawing), c.status) << c.name;
        EXPECT_EQ(drawing.records.size(), c.records) << c.name;
    }
}

TEST(DrawingFile, TextsAreCutTo511BytesAndMissingFilesReported) {
    DrawingFileWriter writer(1, 1);
    // Texts longer than 511 bytes are cut when written or read, so 600 characters come back as
    // 511.
    writer.Text(0, 0, std::string(600, 'x'));
    Drawing drawing;
    ASSERT_EQ(ParseDrawing(writer.Bytes(), drawing), DrawingReadStatus::Ok);
    ASSERT_EQ(drawing.records.size(), 1u);
    EXPECT_EQ(drawing.records[0].text.size(), 511u);
    EXPECT_EQ(ReadDrawingFile("/nonexistent/QV_x.fqv", drawing), DrawingReadStatus::CannotOpen);
    EXPECT_FALSE(writer.Save("/nonexistent/QV_x.fqv"));
}

}  // namespace
}  // namespace starsift
