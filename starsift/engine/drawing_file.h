#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace starsift {

// The drawing file (".fqv") that carries a picture and its captions from the filter to the
// main program, which replays it into a PNG: width and height (signed 32-bit little-endian),
// width x height pixels as blue, green, red from the top row down, then records that each
// start with a one-byte code, until code 0.
enum class DrawingCode : uint8_t {
    End = 0,
    TextColour = 2,
    TextBackground = 3,
    Text = 4,
    Pen = 5,
    MoveTo = 6,
    LineTo = 7,
    RemovePen = 8,
};

inline constexpr int kMaxDrawingText = 511;
inline constexpr int kMaxDrawingSide = 16384;

struct DrawingRgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// Builds a drawing file in memory.
class DrawingFileWriter {
public:
    // A black canvas; sides outside 0 .. kMaxDrawingSide give an empty one.
    DrawingFileWriter(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    void SetPixel(int x, int y, uint8_t blue, uint8_t green, uint8_t red);

    void TextColour(DrawingRgb colour);
    void TextBackground(DrawingRgb colour);
    // Top-left corner at (x, y); texts longer than kMaxDrawingText bytes are cut.
    void Text(int x, int y, std::string_view text);
    void Pen(DrawingRgb colour);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void RemovePen();

    // The whole file, ending with code 0.
    std::vector<uint8_t> Bytes() const;
    // Writes the file; false when it could not be written completely.
    bool Save(const std::filesystem::path& path) const;

private:
    void Code(DrawingCode code);
    void Colour(DrawingCode code, DrawingRgb colour);
    void Int(int32_t value);

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> records_;
};

// One replayable record of a drawing file.
struct DrawingRecord {
    DrawingCode code = DrawingCode::End;
    DrawingRgb colour;
    int32_t x = 0;
    int32_t y = 0;
    std::string text;
};

struct Drawing {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;         // blue, green, red, top row first
    std::vector<DrawingRecord> records;  // without the final code 0
};

enum class DrawingReadStatus { Ok, CannotOpen, BadSize, MissingPixels };

// Reads a drawing file. The picture must be complete; the records are read until code 0, an
// unknown code, a text longer than kMaxDrawingText bytes or the end of the data.
DrawingReadStatus ParseDrawing(const std::vector<uint8_t>& bytes, Drawing& drawing);
DrawingReadStatus ReadDrawingFile(const std::filesystem::path& path, Drawing& drawing);

}  // namespace starsift
