/*
 * Tests the measure tool's command-line parser. Each option's value must reach its field of
 * MeasureOptions, and engine parameters that are not given must stay unset. Equals forms and
 * stack-mode names must be read, and help must stop parsing. A table of bad command lines must
 * each fail with a reason on one line, without writing the input path. Parse is a thin wrapper so
 * that each test can pass a braced list of arguments.
 */
#include "starsift/measure/measure_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "starsift/engine/mode_flags.h"

namespace starsift::measure {
namespace {

using ::testing::HasSubstr;

// Takes the vector by value, so a braced list of string literals can be written at the call site.
bool Parse(std::vector<std::string_view> args, MeasureOptions& options, std::string& error) {
    return ParseMeasureOptions(args, options, error);
}

TEST(MeasureOptionsTest, ReadsEveryEngineParameter) {
    MeasureOptions options;
    std::string error;
    // The seed 4000000000 lies above the signed 32-bit range but within the unsigned one. The
    // single file name at the end becomes the input path.
    ASSERT_TRUE(Parse({"--stack",   "30",           "--accept",      "0.5",          "--threshold",
                       "12",        "--mode-flags", "0x4000040",     "--lock",       "100,50,25",
                       "--fnumber", "6.3",          "--obstruction", "0.33",         "--pixel-size",
                       "3.75",      "--aperture",   "203",           "--wavelength", "0.65",
                       "--seed",    "4000000000",   "--fps",         "60",           "video.ser"},
                      options, error))
        << error;
    EXPECT_EQ(options.inputPath, "video.ser");
    EXPECT_EQ(options.stack, 30);
    EXPECT_FLOAT_EQ(*options.accept, 0.5f);
    EXPECT_EQ(options.threshold, 12);
    // The hexadecimal value 0x4000040 is read as CalcSeeing combined with bit 0x40.
    EXPECT_EQ(options.modeFlags, ModeFlags::CalcSeeing | 0x40u);
    ASSERT_TRUE(options.lock);
    EXPECT_EQ(options.lock->x, 100);
    EXPECT_EQ(options.lock->y, 50);
    EXPECT_EQ(options.lock->radius, 25);
    EXPECT_FLOAT_EQ(*options.fNumber, 6.3f);
    EXPECT_FLOAT_EQ(*options.obstruction, 0.33f);
    EXPECT_FLOAT_EQ(*options.pixelSize, 3.75f);
    EXPECT_FLOAT_EQ(*options.aperture, 203.0f);
    EXPECT_FLOAT_EQ(*options.wavelength, 0.65f);
    EXPECT_EQ(options.seed, 4000000000u);
    EXPECT_FLOAT_EQ(options.framesPerSecond, 60.0f);
    // No --simulate and no --format were given, so both stay unset for a .ser input.
    EXPECT_FALSE(options.simulateFrames);
    EXPECT_FALSE(options.format);
}

// Names are lower case. The fifth name maps to kFitStackMode rather than to 4, and both "Fit" and
// "4" are refused in the table below.
TEST(MeasureOptionsTest, StackModeNamesTheFiveChoices) {
    const std::vector<std::pair<std::string_view, int>> names = {
        {"centroid", 0}, {"peak", 1}, {"point", 2}, {"dynamic", 3}, {"fit", kFitStackMode}};
    for (const auto& [name, mode] : names) {
        MeasureOptions options;
        std::string error;
        ASSERT_TRUE(Parse({"--stack-mode", name, "a.ser"}, options, error)) << error;
        EXPECT_EQ(options.stackMode, mode) << name;
    }
}

// With only --simulate, every optional engine field stays empty. threshold and seed take their
// defaults, kDefaultThreshold and 1.
TEST(MeasureOptionsTest, DefaultsLeaveEngineParametersUnset) {
    MeasureOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--simulate", "40"}, options, error)) << error;
    EXPECT_EQ(options.simulateFrames, 40);
    EXPECT_FALSE(options.size);
    EXPECT_FALSE(options.stack);
    EXPECT_FALSE(options.accept);
    EXPECT_FALSE(options.modeFlags);
    EXPECT_FALSE(options.lock);
    EXPECT_EQ(options.threshold, kDefaultThreshold);
    EXPECT_EQ(options.seed, 1u);
}

// Every value is given in the --name=value form. The size takes an upper-case X as separator, and
// the decimal 2048 equals ModeFlags::Simulate.
TEST(MeasureOptionsTest, RawInputWithEqualsForms) {
    MeasureOptions options;
    std::string error;
    ASSERT_TRUE(
        Parse({"--format=YUY2", "--size=1280X960", "--mode-flags=2048", "cam.raw"}, options, error))
        << error;
    EXPECT_EQ(options.format, PixelFormat::Yuy2);
    ASSERT_TRUE(options.size);
    EXPECT_EQ(options.size->width, 1280);
    EXPECT_EQ(options.size->height, 960);
    EXPECT_EQ(options.modeFlags, ModeFlags::Simulate);
}

// In the second list, --stack 0 and --bogus follow -h and still do not cause a failure, because
// help ends parsing before they are checked.
TEST(MeasureOptionsTest, HelpEndsParsing) {
    for (const std::vector<std::string_view>& args :
         {std::vector<std::string_view>{"--help"}, {"-h", "--stack", "0", "--bogus"}}) {
        MeasureOptions options;
        std::string error;
        ASSERT_TRUE(Parse(args, options, error)) << error;
        EXPECT_TRUE(options.help);
    }
    // The usage text must describe the --simulate option with its argument.
    EXPECT_THAT(MeasureUsage(), HasSubstr("--simulate N"));
}

TEST(MeasureOptionsTest, RefusesBadCommandLinesWithAReason) {
    struct Case {
        std::vector<std::string_view> args;
        const char* reason;
    };
    // Each entry pairs a command line with a part of its error. Ranges shown here include stack
    // depths 1 to 60, where 0 and 61 are refused. For --accept, 0, 1.5, nan and the decimal comma
    // in "0,5" are refused. Mode flags beyond 32 bits, --lock other than three integers with a
    // non-zero radius, seed 2^32 and sizes above 16384 are also refused. --format and --size apply
    // only to raw files, and --byte-order only to SER files.
    const std::vector<Case> cases = {
        {{}, "no input"},
        {{"--stack", "5"}, "no input"},
        {{"--bogus", "a.ser"}, "unknown option --bogus"},
        {{"a.ser", "--stack"}, "--stack needs a value"},
        {{"a.ser", "b.ser"}, "more than one input file"},
        {{"--simulate", "5", "a.ser"}, "--simulate takes no input file"},
        {{"--simulate", "0"}, "--simulate: expected"},
        {{"--simulate", "-3"}, "--simulate: expected"},
        {{"--simulate", "10x"}, "--simulate: expected"},
        {{"--stack", "0", "a.ser"}, "--stack: expected a stack depth 1 ... 60, got \"0\""},
        {{"--stack", "61", "a.ser"}, "--stack: expected"},
        {{"--accept", "0", "a.ser"}, "--accept: expected"},
        {{"--accept", "1.5", "a.ser"}, "--accept: expected"},
        {{"--accept", "nan", "a.ser"}, "--accept: expected"},
        {{"--accept", "0,5", "a.ser"}, "--accept: expected"},
        {{"--threshold", "abc", "a.ser"}, "--threshold: expected"},
        {{"--threshold", "-4", "a.ser"}, "--threshold: expected"},
        {{"--mode-flags", "0xZZ", "a.ser"}, "--mode-flags: expected"},
        {{"--mode-flags", "0x", "a.ser"}, "--mode-flags: expected"},
        {{"--mode-flags", "0x100000000", "a.ser"}, "--mode-flags: expected"},
        {{"--stack-mode", "Fit", "a.ser"}, "--stack-mode: expected one of centroid"},
        {{"--stack-mode", "4", "a.ser"}, "--stack-mode: expected"},
        {{"--lock", "1,2", "a.ser"}, "--lock: expected"},
        {{"--lock", "1,2,0", "a.ser"}, "--lock: expected"},
        {{"--lock", "1,,5", "a.ser"}, "--lock: expected"},
        {{"--lock", "1,2,3,4", "a.ser"}, "--lock: expected"},
        {{"--fnumber", "0", "a.ser"}, "--fnumber: expected"},
        {{"--obstruction", "1", "a.ser"}, "--obstruction: expected"},
        {{"--pixel-size", "inf", "a.ser"}, "--pixel-size: expected"},
        {{"--aperture", "-200", "a.ser"}, "--aperture: expected"},
        {{"--wavelength", "590", "a.ser"}, "--wavelength: expected"},
        {{"--fps", "0", "a.ser"}, "--fps: expected"},
        {{"--seed", "4294967296", "a.ser"}, "--seed: expected"},
        {{"--format", "NV12", "--size", "4x4", "a.raw"}, "--format: expected one of GRAY8"},
        {{"--format", "GRAY8", "a.raw"}, "--format needs --size"},
        {{"--format", "GRAY8", "--size", "640", "a.raw"}, "--size: expected"},
        {{"--format", "GRAY8", "--size", "0x480", "a.raw"}, "--size: expected"},
        {{"--format", "GRAY8", "--size", "640x16385", "a.raw"}, "--size: expected"},
        {{"--format", "GRAY8", "--size", "640x480x3", "a.raw"}, "--size: expected"},
        {{"--size", "640x480", "a.ser"}, "--size applies to raw files"},
        {{"--simulate", "5", "--format", "GRAY8", "--size", "4x4"}, "--format applies to raw"},
        {{"--simulate", "5", "--byte-order", "big"}, "--byte-order applies to SER"},
        {{"--byte-order", "middle", "a.ser"}, "--byte-order: expected"},
    };
    // Each case starts from a preset input path. A failed parse must leave it as it was, and must
    // give an error of one line that holds the expected reason.
    for (const Case& c : cases) {
        MeasureOptions options;
        options.inputPath = "untouched";
        std::string error;
        EXPECT_FALSE(Parse(c.args, options, error)) << c.reason;
        EXPECT_THAT(error, HasSubstr(c.reason));
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(options.inputPath, "untouched") << "options changed on failure";
    }
}

}  // namespace
}  // namespace starsift::measure
