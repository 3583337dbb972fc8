/*
 * Decodes and writes the fixed 178-byte SER header. ParseSerHeader first checks the length and the
 * LUCAM-RECORDER id. It then reads each field at a fixed offset with the little-endian helpers and
 * rejects colour layouts, sizes and depths that the gray conversion cannot use. EncodeSerHeader
 * places the same fields at the same offsets using the matching writers.
 */
#include "starsift/measure/ser_header.h"

#include <cstring>

#include "starsift/engine/star_engine.h"

namespace starsift::measure {
namespace {

// Compared on its first 14 characters only; the string's terminating NUL is not part of the
// header.
constexpr char kFileId[] = "LUCAM-RECORDER";
constexpr size_t kFileIdBytes = 14;
// Each text field takes 40 bytes: the observer at 42, the instrument at 82 and the telescope at
// 122. The two 8-byte times follow at 162 and 170, ending at byte 178.
constexpr size_t kTextBytes = 40;

// Field offsets in the header.
constexpr size_t kLuIdAt = 14;
constexpr size_t kColorIdAt = 18;
constexpr size_t kLittleEndianAt = 22;
constexpr size_t kWidthAt = 26;
constexpr size_t kHeightAt = 30;
constexpr size_t kDepthAt = 34;
constexpr size_t kFrameCountAt = 38;
constexpr size_t kObserverAt = 42;
constexpr size_t kInstrumentAt = 82;
constexpr size_t kTelescopeAt = 122;
constexpr size_t kDateTimeAt = 162;
constexpr size_t kDateTimeUtcAt = 170;

// Builds an unsigned value from |count| bytes, lowest first. The caller keeps at + count inside
// the span, which the 178-byte length check ensures for every offset used here.
uint64_t ReadLittle(std::span<const uint8_t> bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// Keeps the bit pattern, so bytes FF FF FF FF read as -1, which the frame count check then
// refuses.
int32_t ReadInt32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(ReadLittle(bytes, at, 4)));
}

int64_t ReadInt64(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int64_t>(ReadLittle(bytes, at, 8));
}

// Cuts the text at the first NUL and then drops trailing spaces, so both zero and space padding
// are removed. A field of 40 non-NUL bytes is kept whole.
std::string ReadText(std::span<const uint8_t> bytes, size_t at) {
    std::string text(reinterpret_cast<const char*>(bytes.data() + at), kTextBytes);
    const size_t end = text.find('\0');
    if (end != std::string::npos) {
        text.resize(end);
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

void WriteLittle(std::string& out, size_t at, uint64_t value, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Copies at most 40 bytes. The rest of the field stays zero from the buffer's fill, and ReadText
// cuts it off.
void WriteText(std::string& out, size_t at, const std::string& text) {
    std::memcpy(out.data() + at, text.data(), std::min(text.size(), kTextBytes));
}

// These are the ColorID values that ParseSerHeader rejects as Bayer layouts.
bool IsBayer(int32_t colorId) {
    return (colorId >= 8 && colorId <= 11) || (colorId >= 16 && colorId <= 19);
}

}  // namespace

// Any id other than 0, 100 and 101 counts as Bayer. ParseSerHeader lets only those three through,
// so a parsed header never gives Bayer.
SerColour SerHeader::colour() const {
    switch (colorId) {
        case 100:
            return SerColour::Rgb;
        case 101:
            return SerColour::Bgr;
        case 0:
            return SerColour::Mono;
        default:
            return SerColour::Bayer;
    }
}

// Widened to 64 bits before multiplying: 640 x 480 RGB at 16 bits gives 640 x 480 x 3 x 2 =
// 1843200.
uint64_t SerHeader::frameBytes() const {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
           static_cast<uint64_t>(planes()) * static_cast<uint64_t>(bytesPerSample());
}

bool ParseSerHeader(std::span<const uint8_t> bytes, SerHeader& header, std::string& error) {
    if (bytes.size() < kSerHeaderBytes) {
        error = "too short for a SER header (" + std::to_string(bytes.size()) + " of " +
                std::to_string(kSerHeaderBytes) + " bytes)";
        return false;
    }
    if (std::memcmp(bytes.data(), kFileId, kFileIdBytes) != 0) {
        error = "not a SER file (no LUCAM-RECORDER id)";
        return false;
    }
    // Fills a local copy, so |header| is left unchanged whenever parsing fails.
    SerHeader parsed;
    parsed.luId = ReadInt32(bytes, kLuIdAt);
    parsed.colorId = ReadInt32(bytes, kColorIdAt);
    // Read and kept, but not used to pick the sample byte order.
    parsed.littleEndian = ReadInt32(bytes, kLittleEndianAt);
    parsed.width = ReadInt32(bytes, kWidthAt);
    parsed.height = ReadInt32(bytes, kHeightAt);
    parsed.pixelDepth = ReadInt32(bytes, kDepthAt);
    parsed.frameCount = ReadInt32(bytes, kFrameCountAt);
    parsed.observer = ReadText(bytes, kObserverAt);
    parsed.instrument = ReadText(bytes, kInstrumentAt);
    parsed.telescope = ReadText(bytes, kTelescopeAt);
    parsed.dateTime = ReadInt64(bytes, kDateTimeAt);
    parsed.dateTimeUtc = ReadInt64(bytes, kDateTimeUtcAt);

    // The Bayer check comes before the general id check so that those files get their own message.
    if (IsBayer(parsed.colorId)) {
        error = "Bayer colour SER files (ColorID " + std::to_string(parsed.colorId) +
                ") are not supported; debayer to mono or RGB first";
        return false;
    }
    if (parsed.colorId != 0 && parsed.colorId != 100 && parsed.colorId != 101) {
        error = "unknown SER ColorID " + std::to_string(parsed.colorId);
        return false;
    }
    if (parsed.width <= 0 || parsed.height <= 0 || parsed.width > kMaxFrameSide ||
        parsed.height > kMaxFrameSide) {
        error = "unusable frame size " + std::to_string(parsed.width) + "x" +
                std::to_string(parsed.height) + " (1 ... " + std::to_string(kMaxFrameSide) +
                " per side)";
        return false;
    }
    if (parsed.pixelDepth < 1 || parsed.pixelDepth > 16) {
        error = "unusable pixel depth " + std::to_string(parsed.pixelDepth) + " (1 ... 16 bits)";
        return false;
    }
    if (parsed.frameCount < 0) {
        error = "negative frame count " + std::to_string(parsed.frameCount);
        return false;
    }
    header = std::move(parsed);
    return true;
}

std::string EncodeSerHeader(const SerHeader& header) {
    // Zero filled, so unwritten bytes and the ends of short text fields are NULs.
    std::string out(kSerHeaderBytes, '\0');
    std::memcpy(out.data(), kFileId, kFileIdBytes);
    // Casting through uint32_t keeps the bit pattern of a negative value, so ReadInt32 gives it
    // back.
    WriteLittle(out, kLuIdAt, static_cast<uint32_t>(header.luId), 4);
    WriteLittle(out, kColorIdAt, static_cast<uint32_t>(header.colorId), 4);
    WriteLittle(out, kLittleEndianAt, static_cast<uint32_t>(header.littleEndian), 4);
    WriteLittle(out, kWidthAt, static_cast<uint32_t>(header.width), 4);
    WriteLittle(out, kHeightAt, static_cast<uint32_t>(header.height), 4);
    WriteLittle(out, kDepthAt, static_cast<uint32_t>(header.pixelDepth), 4);
    WriteLittle(out, kFrameCountAt, static_cast<uint32_t>(header.frameCount), 4);
    WriteText(out, kObserverAt, header.observer);
    WriteText(out, kInstrumentAt, header.instrument);
    WriteText(out, kTelescopeAt, header.telescope);
    WriteLittle(out, kDateTimeAt, static_cast<uint64_t>(header.dateTime), 8);
    WriteLittle(out, kDateTimeUtcAt, static_cast<uint64_t>(header.dateTimeUtc), 8);
    return out;
}

}  // namespace starsift::measure
