// A camera's caps as the format choice sees them, and the fixed caps asked of it again.

#include "corvale/capture/gst_capabilities.h"

#include <gtest/gtest.h>

#include "corvale/capture/format_choice.h"
#include "tests/corvale/capture/capture_test_support.h"

namespace corvale {
namespace {

// Each test starts GStreamer through the shared test helper in SetUp, before any caps string is
// parsed.
class CapabilitiesTest : public ::testing::Test {
protected:
    void SetUp() override { test::InitCaptureGstreamer(); }
};

TEST_F(CapabilitiesTest, EachFormatSizeAndRateOfTheListsIsOneCapability) {
    GstCaps* caps = gst_caps_from_string(
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
        "framerate=(fraction){ 30/1, 15/1 }; "
        "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)30/1; "
        "video/x-raw, format=(string){ NV12, GRAY8 }, width=(int)[ 16, 1920, 2 ], "
        "height=(int)[ 16, 1080 ], framerate=(fraction)[ 1/1, 60/1 ]; "
        "video/x-raw(memory:DMABuf), format=(string)NV12, width=(int)640, height=(int)480, "
        "framerate=(fraction)30/1");
    ASSERT_NE(caps, nullptr);
    // The last argument is the wanted size and rate, 1001 by 2000 at 10 frames per second; it only
    // matters where the caps give a range rather than fixed values.
    const auto list = CapabilitiesOfCaps(caps, {1001, 2000, 10});
    gst_caps_unref(caps);
    // Lists of formats and rates split into separate entries while ranges do not: YUY2 at 30 and
    // at 15, MJPG, NV12 and GRAY8 from the format list, and the DMABuf entry make six.
    ASSERT_EQ(list.size(), 6u);

    EXPECT_EQ(list[0].format.subtype, "YUY2");
    EXPECT_EQ(list[0].format.bitsPerPixel, 16);
    // Going by these values the intervals are in 100 ns units: 10,000,000 / 30 = 333333 with the
    // fraction dropped, and 15 frames per second gives 666666.
    EXPECT_EQ(list[0].format.minInterval, 333333);
    EXPECT_EQ(list[0].format.maxInterval, 333333);
    EXPECT_EQ(list[1].format.minInterval, 666666);
    // Motion JPEG is video the filter does not read (a decoder goes before it).
    EXPECT_TRUE(list[2].format.isVideo);
    EXPECT_EQ(list[2].format.subtype, "MJPG");
    EXPECT_EQ(list[2].format.bitsPerPixel, 24);
    EXPECT_FALSE(IsCompatibleSubtype(list[2].format.subtype));
    // A size range gives the wanted size within it, on its step.
    EXPECT_EQ(list[3].format.subtype, "NV12");
    // The width range starts at 16 with a step of 2, so the wanted 1001 is off the step and
    // becomes 1000; the height range has no step and the wanted 2000 is clamped to its top, 1080.
    EXPECT_EQ(list[3].format.width, 1000);
    EXPECT_EQ(list[3].format.height, 1080);
    // The rate range of 1 to 60 gives the shortest interval at 60 per second, 166666, and the
    // longest at 1 per second, 10000000.
    EXPECT_EQ(list[3].format.minInterval, 166666);
    EXPECT_EQ(list[3].format.maxInterval, 10000000);
    EXPECT_EQ(list[4].format.subtype, "GRAY8");
    EXPECT_FALSE(list[5].format.isVideo);  // not in system memory
}

TEST_F(CapabilitiesTest, FixedCapsAskForTheRateAsAFractionTheSourceKnows) {
    GstCaps* caps = gst_caps_from_string(
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
        "framerate=(fraction)[ 5/1, 30/1 ]");
    const auto list = CapabilitiesOfCaps(caps, {640, 480, 30});
    gst_caps_unref(caps);
    ASSERT_EQ(list.size(), 1u);
    struct Case {
        std::int64_t interval;
        double wantedFps;
        int numerator;
        int denominator;
    };
    // An interval of 2000000 (half a frame per second) with 1 wanted comes back as 5/1, the bottom
    // of the range; with a wanted rate of 0 the interval alone decides, so 1000000 gives 10/1.
    for (const Case& c :
         {Case{333333, 30, 30, 1}, Case{2000000, 1, 5, 1}, Case{1000000, 10, 10, 1},
          Case{666666, 15, 15, 1}, Case{333333, 0, 30, 1}, Case{1000000, 0, 10, 1}}) {
        GstCaps* fixed = FixedCapsOf(list[0], c.interval, c.wantedFps);
        const GstStructure* s = gst_caps_get_structure(fixed, 0);
        int numerator = 0;
        int denominator = 0;
        ASSERT_TRUE(gst_structure_get_fraction(s, "framerate", &numerator, &denominator));
        EXPECT_EQ(numerator, c.numerator) << c.interval;
        EXPECT_EQ(denominator, c.denominator) << c.interval;
        EXPECT_STREQ(gst_structure_get_string(s, "format"), "YUY2");
        // The caps handed back hold one value per field, so the source can be asked for exactly
        // them; the caller owns them and unrefs each.
        EXPECT_TRUE(gst_caps_is_fixed(fixed));
        gst_caps_unref(fixed);
    }
}

TEST_F(CapabilitiesTest, BitsPerPixelAsTheFormatStoresThem) {
    struct Case {
        const char* format;
        int bits;
    };
    for (const Case& c : {Case{"BGRx", 32}, Case{"BGR", 24}, Case{"YUY2", 16}, Case{"UYVY", 16},
                          Case{"I420", 12}, Case{"YV12", 12}, Case{"NV12", 12}, Case{"YVU9", 9},
                          Case{"GRAY8", 8}, Case{"GRAY16_LE", 16}, Case{"nonsense", 0}}) {
        // A name the table does not know gives 0 bits rather than a failure.
        EXPECT_EQ(BitsPerPixelOf(c.format), c.bits) << c.format;
    }
}

}  // namespace
}  // namespace corvale
