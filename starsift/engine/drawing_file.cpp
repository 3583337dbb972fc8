/*
 * Serializes a picture and its drawing records into one little-endian byte stream, and parses such
 * a stream back. DrawingFileWriter keeps a blue-green-red pixel canvas and an append-only record
 * buffer; each drawing call appends a code byte and its operands. Bytes joins the two sides, the
 * pixels, the records and a closing End code. ParseDrawing reads through ByteReader, whose reads
 * check the remaining length first, so truncated input stops a read instead of running past the
 * data. A bad size or a short picture fails the parse, while a bad record only ends the record
 * list.
 */
#include "drawing_file.h"

#include <cstdio>
#include <cstring>

namespace starsift {
namespace {

// Zero and negative sides are refused, so the size_t product of the sides is never formed from a
// negative value.
bool ValidSide(int side) {
    return side > 0 && side <= kMaxDrawingSide;
}

// A cursor over a borrowed byte vector, which must outlive the reader; a read that lacks bytes
// returns false and leaves the position unchanged.
class ByteReader {
public:
    explicit ByteReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    size_t Remaining() const { return bytes_.size() - position_; }
    bool Byte(uint8_t& value) {
        if (Remaining() < 1) {
            return false;
        }
        value = bytes_[position_++];
        return true;
    }
    bool Int(int32_t& value) {
        if (Remaining() < 4) {
            return false;
        }
        // Low byte first: bytes 10 00 00 00 (hex) give 16, and FF FF FF FF give 0xFFFFFFFF, which
        // the cast turns into -1.
        const uint32_t u = static_cast<uint32_t>(bytes_[position_]) |
                           (static_cast<uint32_t>(bytes_[position_ + 1]) << 8) |
                           (static_cast<uint32_t>(bytes_[position_ + 2]) << 16) |
                           (static_cast<uint32_t>(bytes_[position_ + 3]) << 24);
        position_ += 4;
        value = static_cast<int32_t>(u);
        return true;
    }
    bool Colour(DrawingRgb& colour) {
        return Byte(colour.red) && Byte(colour.green) && Byte(colour.blue);
    }
    bool Take(size_t count, const uint8_t*& start) {
        if (Remaining() < count) {
            return false;
        }
        // The result points into the vector rather than copying, so it is valid only while the
        // vector is unchanged.
        start = bytes_.data() + position_;
        position_ += count;
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

// Reads one record after its code; false ends the replay.
bool ReadRecord(ByteReader& reader, DrawingRecord& record) {
    // The code may come from any byte; End and values outside the enum match no operand-reading
    // case and reach the final false.
    switch (record.code) {
        case DrawingCode::TextColour:
        case DrawingCode::TextBackground:
        case DrawingCode::Pen:
            return reader.Colour(record.colour);
        case DrawingCode::MoveTo:
        case DrawingCode::LineTo:
            return reader.Int(record.x) && reader.Int(record.y);
        case DrawingCode::RemovePen:
            return true;
        case DrawingCode::Text: {
            int32_t length = 0;
            const uint8_t* start = nullptr;
            // The length is range-checked before Take, so a negative value never reaches the
            // size_t cast.
            if (!reader.Int(record.x) || !reader.Int(record.y) || !reader.Int(length) ||
                length < 0 || length > kMaxDrawingText ||
                !reader.Take(static_cast<size_t>(length), start)) {
                return false;
            }
            record.text.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(length));
            return true;
        }
        case DrawingCode::End:
            break;
    }
    return false;
}

}  // namespace

DrawingFileWriter::DrawingFileWriter(int width, int height) {
    // With an invalid side, width and height stay 0 and the canvas empty, so SetPixel ignores
    // every call and Bytes writes a 0 x 0 header that ParseDrawing rejects as BadSize.
    if (ValidSide(width) && ValidSide(height)) {
        width_ = width;
        height_ = height;
        pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    }
}

void DrawingFileWriter::SetPixel(int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    // Row-major, 3 bytes a pixel: on a 640-wide canvas, pixel (2, 1) starts at (640 + 2) * 3 =
    // 1926.
    uint8_t* pixel =
        pixels_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * 3;
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
}

void DrawingFileWriter::Code(DrawingCode code) {
    records_.push_back(static_cast<uint8_t>(code));
}

void DrawingFileWriter::Int(int32_t value) {
    // Same low-byte-first order that ByteReader::Int reads back.
    const uint32_t u = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        records_.push_back(static_cast<uint8_t>(u >> shift));
    }
}

void DrawingFileWriter::Colour(DrawingCode code, DrawingRgb colour) {
    Code(code);
    records_.push_back(colour.red);
    records_.push_back(colour.green);
    records_.push_back(colour.blue);
}

void DrawingFileWriter::TextColour(DrawingRgb colour) {
    Colour(DrawingCode::TextColour, colour);
}

void DrawingFileWriter::TextBackground(DrawingRgb colour) {
    Colour(DrawingCode::TextBackground, colour);
}

void DrawingFileWriter::Text(int x, int y, std::string_view text) {
    // The stored length is taken after cutting, so it never exceeds kMaxDrawingText and the reader
    // accepts the record.
    if (text.size() > static_cast<size_t>(kMaxDrawingText)) {
        text = text.substr(0, kMaxDrawingText);
    }
    Code(DrawingCode::Text);
    Int(x);
    Int(y);
    Int(static_cast<int32_t>(text.size()));
    records_.insert(records_.end(), text.begin(), text.end());
}

void DrawingFileWriter::Pen(DrawingRgb colour) {
    Colour(DrawingCode::Pen, colour);
}

void DrawingFileWriter::MoveTo(int x, int y) {
    Code(DrawingCode::MoveTo);
    Int(x);
    Int(y);
}

void DrawingFileWriter::LineTo(int x, int y) {
    Code(DrawingCode::LineTo);
    Int(x);
    Int(y);
}

void DrawingFileWriter::RemovePen() {
    Code(DrawingCode::RemovePen);
}

std::vector<uint8_t> DrawingFileWriter::Bytes() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(8 + pixels_.size() + records_.size() + 1);
    // The header sides use the same four-byte little-endian form as Int.
    for (const int32_t side : {static_cast<int32_t>(width_), static_cast<int32_t>(height_)}) {
        const uint32_t u = static_cast<uint32_t>(side);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(u >> shift));
        }
    }
    bytes.insert(bytes.end(), pixels_.begin(), pixels_.end());
    bytes.insert(bytes.end(), records_.begin(), records_.end());
    bytes.push_back(static_cast<uint8_t>(DrawingCode::End));
    return bytes;
}

bool DrawingFileWriter::Save(const std::filesystem::path& path) const {
    const std::vector<uint8_t> bytes = Bytes();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // Both the write count and fclose are checked, since buffered data can still fail to reach the
    // file at close.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

DrawingReadStatus ParseDrawing(const std::vector<uint8_t>& bytes, Drawing& drawing) {
    // Cleared first, so a failed parse leaves an empty Drawing instead of earlier contents.
    drawing = Drawing{};
    ByteReader reader(bytes);
    int32_t width = 0;
    int32_t height = 0;
    if (!reader.Int(width) || !reader.Int(height) || !ValidSide(width) || !ValidSide(height)) {
        return DrawingReadStatus::BadSize;
    }
    // A 640 x 480 picture needs 640 * 480 * 3 = 921600 bytes.
    const size_t pixelBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    const uint8_t* pixels = nullptr;
    if (!reader.Take(pixelBytes, pixels)) {
        return DrawingReadStatus::MissingPixels;
    }
    // The sides are stored only once the whole picture is known to be present.
    drawing.width = width;
    drawing.height = height;
    drawing.pixels.assign(pixels, pixels + pixelBytes);
    for (;;) {
        uint8_t code = 0;
        // Running out of bytes before an End code still ends in Ok with the records read so far.
        if (!reader.Byte(code) || code == static_cast<uint8_t>(DrawingCode::End)) {
            break;
        }
        DrawingRecord record;
        record.code = static_cast<DrawingCode>(code);
        // An unreadable record is dropped and stops the loop; earlier records stay and the status
        // is still Ok.
        if (!ReadRecord(reader, record)) {
            break;
        }
        drawing.records.push_back(std::move(record));
    }
    return DrawingReadStatus::Ok;
}

DrawingReadStatus ReadDrawingFile(const std::filesystem::path& path, Drawing& drawing) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return DrawingReadStatus::CannotOpen;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t count = 0;
    // fread returns 0 both at end of file and on a read error, so after an error whatever was read
    // so far is parsed.
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    std::fclose(file);
    return ParseDrawing(bytes, drawing);
}

}  // namespace starsift
