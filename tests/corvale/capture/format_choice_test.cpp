// The format choice over a camera's capabilities: nearest size, rate and bit-depth tie-breaks,
// top-down formats, incompatible formats before and after a compatible one.

#include <gtest/gtest.h>

#include <algorithm>

#include "corvale/capture/format_choice.h"
#include "tests/corvale/telemetry/recording_log.h"

namespace corvale {
namespace {

using corvale::testing::RecordingLog;

// Frame intervals count 100-ns units: 10000000 / 30 = 333333 and 10000000 / 15 = 666666.
constexpr std::int64_t k30fps = 333333;
constexpr std::int64_t k15fps = 666666;

// Defaults to a fixed 30 fps rate. A negative height marks a top-down format.
VideoCapability Format(const char* subtype, int bits, int width, int height,
                       std::int64_t minInterval = k30fps, std::int64_t maxInterval = k30fps) {
    VideoCapability c;
    c.subtype = subtype;
    c.bitsPerPixel = bits;
    c.width = width;
    c.height = height;
    c.minInterval = minInterval;
    c.maxInterval = maxInterval;
    return c;
}

// A capability at VGA size with isVideo cleared, so the choice must pass it over whatever its
// size.
VideoCapability NotVideo() {
    VideoCapability c = Format("image/jpeg", 0, 640, 480);
    c.isVideo = false;
    return c;
}

struct ChoiceCase {
    const char* what;
    std::vector<VideoCapability> formats;
    FormatTarget target;
    // chosen is the expected index into formats, or -1 when no format is taken.
    int chosen;
};

TEST(FormatChoiceTest, PicksTheFormatTheRulesSay) {
    const FormatTarget k1000{1000, 1000, 30};
    const FormatTarget kVga{640, 480, 30};
    // Size comes first, by pixel count nearest the target. For 1000x1000 = 1000000 pixels,
    // 1280x960 is 228800 away and 640x480 is 692800 away. Then the rate nearer the target wins. At
    // equal size and rate, fewer bits replace more. Full ties go to the later format. Incompatible
    // subtypes, including MJPG, are candidates only until a compatible one appears, which then
    // replaces them whatever its size.
    const std::vector<ChoiceCase> cases = {
        {"exact size wins over a larger one",
         {Format("BGR", 24, 1280, 960), Format("BGR", 24, 640, 480)},
         kVga,
         1},
        {"nearest pixel count: 1280x960 is nearer 1000x1000 than 640x480",
         {Format("BGR", 24, 640, 480), Format("BGR", 24, 1280, 960)},
         k1000,
         1},
        {"... in either order",
         {Format("BGR", 24, 1280, 960), Format("BGR", 24, 640, 480)},
         k1000,
         0},
        {"equal size and rate: fewer bits replace more (BGR then YUY2)",
         {Format("BGR", 24, 640, 480), Format("YUY2", 16, 640, 480)},
         kVga,
         1},
        {"equal size and rate: more bits do not replace fewer (YUY2 then BGR)",
         {Format("YUY2", 16, 640, 480), Format("BGR", 24, 640, 480)},
         kVga,
         0},
        {"equal size: a rate nearer the wanted one wins",
         {Format("YUY2", 16, 640, 480, k15fps, k15fps), Format("YUY2", 16, 640, 480)},
         kVga,
         1},
        {"equal size: a rate further away does not",
         {Format("YUY2", 16, 640, 480), Format("YUY2", 16, 640, 480, k15fps, k15fps)},
         kVga,
         0},
        {"equal everything: the later format",
         {Format("GRAY8", 8, 640, 480), Format("GRAY8", 8, 640, 480)},
         kVga,
         1},
        {"an incompatible format before any compatible one is considered",
         {Format("NV12", 12, 640, 480)},
         kVga,
         0},
        {"a compatible format resets the candidates of incompatible ones",
         {Format("NV12", 12, 640, 480), Format("BGR", 24, 1280, 960)},
         kVga,
         1},
        {"after a compatible format, a better-sized incompatible one is skipped",
         {Format("BGR", 24, 1280, 960), Format("NV12", 12, 640, 480)},
         kVga,
         0},
        {"an MJPG format before any compatible one is considered",
         {Format("MJPG", 24, 640, 480), Format("YUY2", 16, 1280, 960)},
         k1000,
         1},
        {"... and kept when it alone has the best size", {Format("MJPG", 24, 640, 480)}, kVga, 0},
        {"once BGR was seen, a later MJPG is skipped even when its size is better",
         {Format("BGR", 24, 1280, 960), Format("MJPG", 24, 640, 480)},
         kVga,
         0},
        {"a top-down format does not replace a bottom-up one of the same size",
         {Format("BGR", 24, 640, 480), Format("BGR", 24, 640, -480)},
         kVga,
         0},
        {"a top-down format alone is taken", {Format("BGR", 24, 640, -480)}, kVga, 0},
        {"bit counts below 8 are never taken", {Format("GRAY8", 4, 640, 480)}, kVga, -1},
        {"formats that are not raw video are passed over",
         {NotVideo(), Format("YUY2", 16, 320, 240)},
         kVga,
         1},
        {"nothing offered", {}, kVga, -1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A null log is accepted.
        EXPECT_EQ(ChooseFormat(c.formats, c.target, nullptr).index, c.chosen);
    }
}

TEST(FormatChoiceTest, TheFrameIntervalIsKeptInsideTheCameraRange) {
    // 60 fps asks for 166666; a camera whose fastest is 30 fps gives 333333, about 30.0 fps.
    const FormatChoice choice =
        ChooseFormat({Format("YUY2", 16, 640, 480, 333333, 10000000)}, {640, 480, 60}, nullptr);
    EXPECT_EQ(choice.interval, 333333);
    EXPECT_NEAR(choice.rate, 30.0, 0.001);

    struct Case {
        double fps;
        std::int64_t interval;
    };
    const VideoCapability range = Format("GRAY8", 8, 640, 480, 100000, 2000000);
    // The wanted interval 10000000 / fps is held inside 100000..2000000. 10 fps gives 1000000. 200
    // fps gives 50000, raised to 100000. Rates of 1 and 3 fps give 10000000 and 3333333, both cut
    // to 2000000. Zero and negative rates take the slowest interval.
    for (const Case& c : {Case{10, 1000000}, Case{1, 2000000}, Case{200, 100000}, Case{0, 2000000},
                          Case{-5, 2000000}, Case{3, 2000000}}) {
        EXPECT_EQ(ChooseFrameInterval(range, c.fps), c.interval) << c.fps << " fps";
    }
}

TEST(FormatChoiceTest, RecordsCompatibilityAndTopDown) {
    const FormatChoice incompatible =
        ChooseFormat({Format("NV12", 12, 640, 480)}, {640, 480, 30}, nullptr);
    // A choice made only among incompatible formats is reported as such.
    EXPECT_FALSE(incompatible.compatibleSeen);
    const FormatChoice topDown =
        ChooseFormat({Format("BGRx", 32, 640, -480)}, {640, 480, 30}, nullptr);
    EXPECT_TRUE(topDown.compatibleSeen);
    EXPECT_TRUE(topDown.topDown);
    // A negative height sets topDown while pixels stays positive, 640 * 480.
    EXPECT_EQ(topDown.pixels, 640 * 480);
}

TEST(FormatChoiceTest, TheDebugLogTellsWhyEachFormatWasSkipped) {
    RecordingLog log;
    ChooseFormat({NotVideo(), Format("BGR", 24, 640, 480), Format("NV12", 12, 640, 480),
                  Format("YUY2", 16, 2000, 2000), Format("BGR", 24, 640, 480, k15fps, k15fps)},
                 {640, 480, 30}, &log);
    // Each line must appear somewhere in the log. Their order is not checked. The interval line
    // shows the chosen 30 fps interval.
    for (const char* line :
         {"Checking format 0, GSC returned 0", "format is not video.  Skipping.",
          "subtype is compatible", "have best format (hex) 1",
          "subtype is not allowed and have compatible so skipping", "not better so skipping",
          "rate is worse but pixels same so delete media type and continue",
          "Setting pvh->aftimeperframe from 333333 to 333333", "Finished all formats"}) {
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), line), log.lines.end()) << line;
    }
}

TEST(FormatChoiceTest, TheCompatibleSubtypesAreWhatTheFilterReads) {
    // These seven subtypes are the ones the capture code accepts directly. NV12, RGB, 16-bit gray
    // and the empty string are not.
    for (const char* subtype : {"BGRx", "BGR", "YUY2", "I420", "YV12", "YVU9", "GRAY8"}) {
        EXPECT_TRUE(IsCompatibleSubtype(subtype)) << subtype;
    }
    for (const char* subtype : {"NV12", "RGB", "RGBx", "UYVY", "GRAY16_LE", ""}) {
        EXPECT_FALSE(IsCompatibleSubtype(subtype)) << subtype;
    }
}

}  // namespace
}  // namespace corvale
