/*
 * Checks ParseSerHeader and EncodeSerHeader on the fixed-size SER header, plus the frame sizes and
 * colour layouts SerHeader derives from its fields. Tests encode a valid header and may damage
 * either the struct or the encoded bytes before parsing it back. A clean round trip must restore
 * every field; a damaged header must fail with a reason naming the broken part.
 */
#include "starsift/measure/ser_header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace starsift::measure {
namespace {

using ::testing::HasSubstr;

std::span<const uint8_t> Bytes(const std::string& text) {
    // A view over the string's bytes, valid only while that string lives. Even the temporary at
    // the largest-size test lasts until the parse call returns.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

SerHeader ValidHeader() {
    // Every field gets a distinct non-default value, with dateTimeUtc one below dateTime, so a
    // swapped or misplaced field shows up in the round trip.
    SerHeader header;
    header.luId = 7;
    header.colorId = 0;
    header.littleEndian = 1;
    header.width = 640;
    header.height = 480;
    header.pixelDepth = 12;
    header.frameCount = 250;
    header.observer = "observer";
    header.instrument = "camera";
    header.telescope = "scope";
    header.dateTime = 638000000000000000;
    header.dateTimeUtc = 637999999999999999;
    return header;
}

TEST(SerHeaderTest, DecodesEveryFieldOfAnEncodedHeader) {
    const std::string bytes = EncodeSerHeader(ValidHeader());
    ASSERT_EQ(bytes.size(), kSerHeaderBytes);
    SerHeader parsed;
    std::string error;
    ASSERT_TRUE(ParseSerHeader(Bytes(bytes), parsed, error)) << error;
    EXPECT_EQ(parsed.luId, 7);
    EXPECT_EQ(parsed.colorId, 0);
    EXPECT_EQ(parsed.littleEndian, 1);
    EXPECT_EQ(parsed.width, 640);
    EXPECT_EQ(parsed.height, 480);
    EXPECT_EQ(parsed.pixelDepth, 12);
    EXPECT_EQ(parsed.frameCount, 250);
    EXPECT_EQ(parsed.observer, "observer");
    EXPECT_EQ(parsed.instrument, "camera");
    EXPECT_EQ(parsed.telescope, "scope");
    EXPECT_EQ(parsed.dateTime, 638000000000000000);
    EXPECT_EQ(parsed.dateTimeUtc, 637999999999999999);
}

TEST(SerHeaderTest, IntegersAreLittleEndianAtTheirOffsets) {
    std::string bytes = EncodeSerHeader(ValidHeader());
    // Bytes 26 to 29 hold the width least significant first: 0x34, 0x02, 0, 0 reads as 0x234,
    // which is 564.
    bytes[26] = 0x34;  // width
    bytes[27] = 0x02;
    bytes[28] = 0;
    bytes[29] = 0;
    SerHeader parsed;
    std::string error;
    ASSERT_TRUE(ParseSerHeader(Bytes(bytes), parsed, error)) << error;
    EXPECT_EQ(parsed.width, 0x234);
}

TEST(SerHeaderTest, FrameBytesFollowDepthAndColour) {
    struct Case {
        int colorId;
        int depth;
        uint64_t bytes;
    };
    // Depths 1 to 8 take one byte a sample and 9 to 16 take two. Colour IDs 100 and 101 carry
    // three samples a pixel, so BGR at 16 bits is 6 bytes a pixel.
    for (const Case& c : {Case{0, 8, 640u * 480}, Case{0, 1, 640u * 480},
                          Case{0, 9, 640u * 480 * 2}, Case{0, 16, 640u * 480 * 2},
                          Case{100, 8, 640u * 480 * 3}, Case{101, 16, 640u * 480 * 6}}) {
        SerHeader header = ValidHeader();
        header.colorId = c.colorId;
        header.pixelDepth = c.depth;
        EXPECT_EQ(header.frameBytes(), c.bytes) << c.colorId << " " << c.depth;
    }
}

TEST(SerHeaderTest, LargestAcceptedFrameSizeDoesNotOverflow) {
    SerHeader header = ValidHeader();
    header.width = 16384;
    header.height = 16384;
    header.colorId = 100;
    header.pixelDepth = 16;
    SerHeader parsed;
    std::string error;
    ASSERT_TRUE(ParseSerHeader(Bytes(EncodeSerHeader(header)), parsed, error)) << error;
    // The expected 1610612736 bytes is computed in 64-bit arithmetic; a header at this size must
    // still parse.
    EXPECT_EQ(parsed.frameBytes(), 16384ull * 16384ull * 6ull);
}

TEST(SerHeaderTest, RefusesBadHeadersWithAReason) {
    using HeaderDamage = std::function<void(SerHeader&)>;
    using ByteDamage = std::function<void(std::string&)>;
    struct Case {
        const char* name;
        HeaderDamage header;
        ByteDamage bytes;
        const char* reason;
    };
    // Each case damages either the struct before encoding or the bytes after it. Width 16385 is
    // refused while 16384 parses in the test above. Colour IDs 8 and 19 are refused as Bayer, and
    // 5 as unknown.
    const std::vector<Case> cases = {
        {"short", nullptr, [](std::string& b) { b.resize(100); }, "too short"},
        {"empty", nullptr, [](std::string& b) { b.clear(); }, "too short"},
        {"wrong id", nullptr, [](std::string& b) { b[0] = 'X'; }, "not a SER file"},
        {"bayer", [](SerHeader& h) { h.colorId = 8; }, nullptr, "Bayer"},
        {"bayer cmy", [](SerHeader& h) { h.colorId = 19; }, nullptr, "Bayer"},
        {"unknown colour", [](SerHeader& h) { h.colorId = 5; }, nullptr, "ColorID 5"},
        {"zero width", [](SerHeader& h) { h.width = 0; }, nullptr, "frame size"},
        {"negative height", [](SerHeader& h) { h.height = -480; }, nullptr, "frame size"},
        {"huge width", [](SerHeader& h) { h.width = 16385; }, nullptr, "frame size"},
        {"huge height", [](SerHeader& h) { h.height = 0x7fffffff; }, nullptr, "frame size"},
        {"zero depth", [](SerHeader& h) { h.pixelDepth = 0; }, nullptr, "pixel depth"},
        {"deep", [](SerHeader& h) { h.pixelDepth = 17; }, nullptr, "pixel depth"},
        {"negative count", [](SerHeader& h) { h.frameCount = -1; }, nullptr, "frame count"},
    };
    for (const Case& c : cases) {
        SerHeader header = ValidHeader();
        // A null function leaves that stage untouched, so one Case type serves both kinds of
        // damage.
        if (c.header) {
            c.header(header);
        }
        std::string bytes = EncodeSerHeader(header);
        if (c.bytes) {
            c.bytes(bytes);
        }
        SerHeader parsed;
        std::string error;
        EXPECT_FALSE(ParseSerHeader(Bytes(bytes), parsed, error)) << c.name;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.name;
    }
}

TEST(SerHeaderTest, ColourLayoutsTellPlanes) {
    SerHeader header = ValidHeader();
    // ColorID 0 is mono with one plane; 100 and 101 are RGB and BGR with three planes each.
    EXPECT_EQ(header.colour(), SerColour::Mono);
    EXPECT_EQ(header.planes(), 1);
    header.colorId = 100;
    EXPECT_EQ(header.colour(), SerColour::Rgb);
    EXPECT_EQ(header.planes(), 3);
    header.colorId = 101;
    EXPECT_EQ(header.colour(), SerColour::Bgr);
    EXPECT_EQ(header.planes(), 3);
}

}  // namespace
}  // namespace starsift::measure
