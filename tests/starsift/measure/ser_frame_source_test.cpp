/*
 * Checks opening SER videos through OpenSerSource and reading them as 8-bit gray frames, along
 * with the sample helpers it relies on. Each test writes an encoded SerHeader plus raw frame bytes
 * to one temporary file, opens it, and reads frames one at a time. 8-bit mono passes through
 * unchanged; deeper samples are shifted down by their depth and clamped, and colour becomes luma.
 * Byte order comes from ByteOrderChoice or, under Auto, from DetectByteOrder on the first frame
 * that can decide. Opening refuses files without a usable frame; a usable timestamp trailer
 * becomes milliseconds, and notes collect non-fatal findings.
 */
#include "starsift/measure/ser_frame_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "measure_test_files.h"
#include "starsift/measure/ser_samples.h"

namespace starsift::measure {
namespace {

using testing::AsBytes;
using ::testing::ElementsAre;
using testing::GaussianStar;
using ::testing::HasSubstr;
using testing::MonoHeader;
using testing::TempFolder;
using testing::ToGray8;
using testing::ToSamples16;
using testing::WriteBytes;

std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // Bytes step by 7 from the seed and wrap modulo 256, so neighbouring bytes differ and
        // frames built from different seeds differ.
        bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    }
    return bytes;
}

// Largest difference between two frames of equal size; the shift that scales 16-bit samples
// truncates where the test images round, so one level apart is a match.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) {
        // 256 exceeds any difference between two bytes, so a size mismatch fails every tolerance
        // check of one level.
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    }
    return worst;
}

std::vector<std::vector<uint8_t>> ReadAll(FrameSource& source, ReadStatus& last,
                                          std::string& message) {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> frame;
    // The one buffer is reused across calls and copied into the result. last keeps whichever
    // non-frame status ended the loop, such as End or Truncated.
    while ((last = source.Read(frame, message)) == ReadStatus::Frame) {
        frames.push_back(frame);
    }
    return frames;
}

class SerFrameSourceTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const SerHeader& header, const std::string& body) {
        // Every call writes the same path, so later cases in a loop overwrite earlier files, and
        // error messages can be checked for video.ser.
        const std::filesystem::path path = folder_ / "video.ser";
        WriteBytes(path, EncodeSerHeader(header) + body);
        return path;
    }

    TempFolder folder_;
};

TEST_F(SerFrameSourceTest, DeliversEightBitMonoFramesUnchanged) {
    const auto first = Pattern(12, 1);
    const auto second = Pattern(12, 100);
    // Two 4x3 frames at 8 bits, 12 bytes each, with nothing after them.
    const auto path = Write(MonoHeader(4, 3, 8, 2), AsBytes(first) + AsBytes(second));
    std::string error;
    auto source = OpenSerSource(path, ByteOrderChoice::Auto, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->format(), PixelFormat::Gray8);
    EXPECT_EQ(source->width(), 4);
    EXPECT_EQ(source->height(), 3);
    EXPECT_EQ(source->frameBytes(), 12u);
    ReadStatus last{};
    std::string message;
    const auto frames = ReadAll(*source, last, message);
    EXPECT_EQ(last, ReadStatus::End);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], first);
    EXPECT_EQ(frames[1], second);
    // With no bytes after the declared frames there is no trailer, so there are no timestamps.
    EXPECT_TRUE(source->timestampsMs().empty());
}

// The header flag is ignored: both byte orders, whatever the flag says, give the same frame.
TEST_F(SerFrameSourceTest, SixteenBitFramesScaleByDepthInEitherByteOrder) {
    const auto star = GaussianStar(24, 20, 11.3, 9.6, 1.8, 20.0, 180.0, 5);
    const auto expected = ToGray8(star);
    // All twelve combinations of depth, sample byte order and header flag must decode to the same
    // image within one level.
    for (const int depth : {10, 12, 16}) {
        for (const bool bigEndian : {false, true}) {
            for (const int flag : {0, 1}) {
                SerHeader header = MonoHeader(24, 20, depth, 1);
                header.littleEndian = flag;
                const auto path = Write(header, AsBytes(ToSamples16(star, depth, bigEndian)));
                std::string error;
                auto source = OpenSerSource(path, ByteOrderChoice::Auto, error);
                ASSERT_NE(source, nullptr) << error;
                std::vector<uint8_t> frame;
                std::string message;
                ASSERT_EQ(source->Read(frame, message), ReadStatus::Frame);
                ASSERT_EQ(frame.size(), expected.size());
                int worst = 0;
                for (size_t i = 0; i < frame.size(); ++i) {
                    worst = std::max(worst, std::abs(int{frame[i]} - int{expected[i]}));
                }
                // Truncating shift against rounding: at most one level apart.
                EXPECT_LE(worst, 1)
                    << "depth " << depth << " big " << bigEndian << " flag " << flag;
            }
        }
    }
}

TEST_F(SerFrameSourceTest, ExplicitByteOrderOverridesDetection) {
    // 0x0102 little-endian reads as 0x0201 big-endian: with depth 16, >> 8 gives 1 or 2.
    const std::string body = std::string("\x02\x01\x02\x01", 4);
    // Both samples are the same byte pair, so both pixels of the frame must get the same value.
    const auto path = Write(MonoHeader(2, 1, 16, 1), body);
    for (const auto& [choice, value] :
         {std::pair{ByteOrderChoice::Little, 1}, std::pair{ByteOrderChoice::Big, 2}}) {
        std::string error;
        auto source = OpenSerSource(path, choice, error);
        ASSERT_NE(source, nullptr) << error;
        std::vector<uint8_t> frame;
        std::string message;
        ASSERT_EQ(source->Read(frame, message), ReadStatus::Frame);
        EXPECT_THAT(frame, ElementsAre(value, value));
    }
}

TEST(SerSamplesTest, DetectsByteOrderFromRangeAndSmoothness) {
    const auto star = GaussianStar(32, 32, 15.0, 16.0, 2.0, 30.0, 150.0, 9);
    for (const int depth : {9, 12, 14, 16}) {
        EXPECT_EQ(DetectByteOrder(ToSamples16(star, depth, false), depth), ByteOrder::Little)
            << depth;
        EXPECT_EQ(DetectByteOrder(ToSamples16(star, depth, true), depth), ByteOrder::Big) << depth;
    }
    // A dark 16-bit frame whose high bytes are all zero is still told apart.
    std::vector<uint8_t> little(2048);
    std::vector<uint8_t> big(2048);
    for (size_t i = 0; i < 1024; ++i) {
        const auto value = static_cast<uint8_t>(20 + (i * 37) % 50);
        little[2 * i] = value;
        big[2 * i + 1] = value;
    }
    EXPECT_EQ(DetectByteOrder(little, 16), ByteOrder::Little);
    EXPECT_EQ(DetectByteOrder(big, 16), ByteOrder::Big);
}

TEST(SerSamplesTest, FlatFramesLeaveTheByteOrderOpen) {
    // All-zero bytes, or samples whose two bytes are equal, read the same in either order, so
    // detection gives no answer.
    EXPECT_EQ(DetectByteOrder(std::vector<uint8_t>(64, 0), 16), std::nullopt);
    EXPECT_EQ(DetectByteOrder(std::vector<uint8_t>(64, 0x11), 16), std::nullopt);
}

TEST_F(SerFrameSourceTest, ByteOrderIsJudgedOnTheFirstFrameThatCanTell) {
    const auto star = GaussianStar(24, 20, 11.3, 9.6, 1.8, 20.0, 180.0, 5);
    const auto starBytes = ToSamples16(star, 16, true);
    // The first frame is all zero and cannot decide the order; the second is big-endian. Only
    // frames[1] is compared, which shows the choice was made on it.
    const std::string flat(starBytes.size(), '\0');
    const auto path = Write(MonoHeader(24, 20, 16, 2), flat + AsBytes(starBytes));
    std::string error;
    auto source = OpenSerSource(path, ByteOrderChoice::Auto, error);
    ASSERT_NE(source, nullptr) << error;
    ReadStatus last{};
    std::string message;
    const auto frames = ReadAll(*source, last, message);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LE(MaxDifference(frames[1], ToGray8(star)), 1);
}

// Samples aligned to the top bit under a smaller declared depth would all saturate.
TEST_F(SerFrameSourceTest, SamplesBeyondTheDeclaredDepthAreReadAsSixteenBit) {
    const auto star = GaussianStar(24, 20, 11.3, 9.6, 1.8, 20.0, 180.0, 5);
    // The header declares 12 bits, but the samples span the full 16, so one note is expected and
    // the frame must match the 16-bit scaling.
    const auto path = Write(MonoHeader(24, 20, 12, 1), AsBytes(ToSamples16(star, 16, false)));
    std::string error;
    auto source = OpenSerSource(path, ByteOrderChoice::Auto, error);
    ASSERT_NE(source, nullptr) << error;
    ASSERT_EQ(source->notes().size(), 1u);
    EXPECT_THAT(source->notes()[0], HasSubstr("exceed the declared 12-bit depth"));
    std::vector<uint8_t> frame;
    std::string message;
    ASSERT_EQ(source->Read(frame, message), ReadStatus::Frame);
    EXPECT_LE(MaxDifference(frame, ToGray8(star)), 1);
}

TEST(SerSamplesTest, ClampsSamplesAboveTheDeclaredDepth) {
    SerHeader header = MonoHeader(3, 1, 12, 1);
    // At depth 12 the samples are shifted right by 4: 4095 gives 255, and 4096 and 65535 are
    // clamped to 255 rather than wrapping.
    const std::vector<uint8_t> frame = {0xFF, 0x0F, 0x00, 0x10, 0xFF, 0xFF};  // 4095, 4096, 65535
    std::vector<uint8_t> gray(3);
    SerFrameToGray(frame, header, ByteOrder::Little, gray);
    EXPECT_THAT(gray, ElementsAre(255, 255, 255));
    const std::vector<uint8_t> low = {0x10, 0x00, 0x20, 0x08, 0x00, 0x00};  // 16, 2080, 0
    // Here 16 >> 4 is 1, 2080 >> 4 is 130 and 0 stays 0.
    SerFrameToGray(low, header, ByteOrder::Little, gray);
    EXPECT_THAT(gray, ElementsAre(1, 130, 0));
}

TEST(SerSamplesTest, ColourFramesBecomeLuma) {
    SerHeader header = MonoHeader(3, 1, 8, 1);
    header.colorId = 100;  // R, G, B order
    // The three pixels are a pure first channel, a pure second channel and equal grey; under RGB
    // order the expected lumas are 77, 150 and 200.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 200, 200, 200};
    std::vector<uint8_t> gray(3);
    SerFrameToGray(rgb, header, ByteOrder::Little, gray);
    EXPECT_THAT(gray, ElementsAre(77, 150, 200));
    header.colorId = 101;  // B, G, R order
    // Under BGR order the first byte is blue, so the first pixel drops to 28 while the green and
    // grey pixels keep their values.
    SerFrameToGray(rgb, header, ByteOrder::Little, gray);
    EXPECT_THAT(gray, ElementsAre(28, 150, 200));
    header.pixelDepth = 16;
    // At 16 bits each channel takes two little-endian bytes. Bytes 4 and 5 make the first pixel's
    // third channel 0xFF00, which is red under BGR.
    const std::vector<uint8_t> rgb16 = {0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SerFrameToGray(rgb16, header, ByteOrder::Little, gray);
    EXPECT_THAT(gray, ElementsAre(77, 0, 0));  // red 0xFF00 in B, G, R order
}

TEST_F(SerFrameSourceTest, TruncatedFileDeliversCompleteFramesThenReportsIt) {
    // Two full 12-byte frames and 5 bytes of a third, against a declared count of 3.
    const auto body = AsBytes(Pattern(12, 1)) + AsBytes(Pattern(12, 2)) + AsBytes(Pattern(5, 3));
    const auto path = Write(MonoHeader(4, 3, 8, 3), body);
    std::string error;
    auto source = OpenSerSource(path, ByteOrderChoice::Auto, error);
    ASSERT_NE(source, nullptr) << error;
    ReadStatus last{};
    std::string message;
    const auto frames = ReadAll(*source, last, message);
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(last, ReadStatus::Truncated);
    EXPECT_THAT(message, HasSubstr("inside frame 2 of the 3"));
}

TEST_F(SerFrameSourceTest, FileEndingOnAFrameBoundaryBeforeTheDeclaredCountIsTruncated) {
    // Five frames are declared but only one is present; ending on a frame boundary still counts as
    // truncated because the count falls short.
    const auto path = Write(MonoHeader(4, 3, 8, 5), AsBytes(Pattern(12, 1)));
    std::string error;
    auto source = OpenSerSource(path, ByteOrderChoice::Auto, error);
    ASSERT_NE(source, nullptr) << error;
    ReadStatus last{};
    std::string message;
    EXPECT_EQ(ReadAll(*source, last, message).size(), 1u);
    EXPECT_EQ(last, ReadStatus::Truncated);
}

TEST_F(SerFrameSourceTest, RefusesFilesWithoutAUsableFrame) {
    struct Case {
        const char* name;
        SerHeader header;
        std::string body;
        const char* reason;
    };
    // Each case must fail, and its message must give both the reason and the file name.
    const std::vector<Case> cases = {
        {"no frames declared", MonoHeader(4, 3, 8, 0), AsBytes(Pattern(12, 1)), "no frames"},
        {"partial first frame", MonoHeader(4, 3, 8, 1), AsBytes(Pattern(11, 1)), "too short"},
        {"header only", MonoHeader(4, 3, 8, 1), "", "too short"},
        // Absurd but legal dimensions are judged against the file, never allocated.
        {"huge frame, tiny file", MonoHeader(16384, 16384, 16, 1000000), AsBytes(Pattern(64, 1)),
         "too short"},
    };
    for (const Case& c : cases) {
        const auto path = Write(c.header, c.body);
        std::string error;
        EXPECT_EQ(OpenSerSource(path, ByteOrderChoice::Auto, error), nullptr) << c.name;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.name;
        EXPECT_THAT(error, HasSubstr("video.ser")) << c.name;
    }
}

TEST_F(SerFrameSourceTest, RefusesMissingFilesFoldersAndForeignFiles) {
    std::string error;
    EXPECT_EQ(OpenSerSource(folder_ / "missing.ser", ByteOrderChoice::Auto, error), nullptr);
    EXPECT_THAT(error, HasSubstr("missing.ser"));
    // A folder path must fail; only a non-empty error is required, not a particular wording.
    EXPECT_EQ(OpenSerSource(folder_.path(), ByteOrderChoice::Auto, error), nullptr);
    EXPECT_FALSE(error.empty());
    // 400 bytes without the SER identifier are refused as a foreign file rather than as a short
    // one.
    WriteBytes(folder_ / "notes.txt", std::string(400, 'a'));
    EXPECT_EQ(OpenSerSource(folder_ / "notes.txt", ByteOrderChoice::Auto, error), nullptr);
    EXPECT_THAT(error, HasSubstr("not a SER file"));
    // A five-byte file is refused for being shorter than a header.
    WriteBytes(folder_ / "tiny.ser", "LUCAM");
    EXPECT_EQ(OpenSerSource(folder_ / "tiny.ser", ByteOrderChoice::Auto, error), nullptr);
    EXPECT_THAT(error, HasSubstr("too short for a SER header"));
}

std::string Stamps(const std::vector<int64_t>& ticks) {
    std::string bytes;
    // Each tick becomes 8 little-endian bytes; the cast to unsigned keeps the shifts defined for
    // negative ticks.
    for (const int64_t tick : ticks) {
        for (int b = 0; b < 8; ++b) {
            bytes.push_back(static_cast<char>((static_cast<uint64_t>(tick) >> (8 * b)) & 0xFF));
        }
    }
    return bytes;
}

TEST_F(SerFrameSourceTest, TimestampTrailerGivesMillisecondsFromTheFirstFrame) {
    const int64_t start = 638400000000000000;
    const auto frames = AsBytes(Pattern(12, 1)) + AsBytes(Pattern(12, 2)) + AsBytes(Pattern(12, 3));
    const auto path =
        Write(MonoHeader(4, 3, 8, 3), frames + Stamps({start, start + 333333, start + 1000000}));
    std::string error;
    auto source = OpenSerSource(path, ByteOrderChoice::Auto, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_THAT(source->timestampsMs(), ElementsAre(0, 33, 100));
    EXPECT_TRUE(source->notes().empty());
}

TEST_F(SerFrameSourceTest, UnusableTrailersAreIgnored) {
    const int64_t start = 638400000000000000;
    const auto frames = AsBytes(Pattern(12, 1)) + AsBytes(Pattern(12, 2));
    struct Case {
        const char* name;
        std::string trailer;
        bool noted;
    };
    // Backwards and all-zero stamps are dropped without a note; a single stamp for two frames is
    // short and leaves exactly one note.
    const std::vector<Case> cases = {
        {"backwards", Stamps({start, start - 1}), false},
        {"zero", Stamps({0, 0}), false},
        {"partial", Stamps({start}), true},
    };
    for (const Case& c : cases) {
        const auto path = Write(MonoHeader(4, 3, 8, 2), frames + c.trailer);
        std::string error;
        auto source = OpenSerSource(path, ByteOrderChoice::Auto, error);
        ASSERT_NE(source, nullptr) << error;
        EXPECT_TRUE(source->timestampsMs().empty()) << c.name;
        EXPECT_EQ(source->notes().size(), c.noted ? 1u : 0u) << c.name;
        ReadStatus last{};
        std::string message;
        // The frames still read through to End whatever the trailer held.
        EXPECT_EQ(ReadAll(*source, last, message).size(), 2u) << c.name;
        EXPECT_EQ(last, ReadStatus::End) << c.name;
    }
}

}  // namespace
}  // namespace starsift::measure
