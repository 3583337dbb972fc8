/*
 * Pins the text that the guide and flexure logs are made of. It compares header blocks with golden
 * files under TELEMETRY_GOLDEN_DIR, and checks the comma-separated and tab-separated rows, the
 * limited secant and centroid-mode helpers, and the file-name rules. StartValues and
 * testing::SessionValues give the same inputs on every run, so any change in a formatter's output
 * shows up as a failing string comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "corvale/telemetry/log_file_name.h"
#include "corvale/telemetry/log_header.h"
#include "corvale/telemetry/log_rows.h"
#include "corvale/telemetry/log_start_time.h"
#include "tests/common/comma_locale.h"
#include "tests/corvale/telemetry/log_test_values.h"
#include "tests/corvale/telemetry/temp_folder.h"

namespace corvale {
namespace {

LogHeaderStart StartValues() {
    LogHeaderStart start;
    start.guiding = true;
    start.comment = "First light";
    // Sets bits 18, 19 and 6; the centroid-mode test shows that bit 6 alone gives mode 1.
    start.modeFlags = (1u << 18) | (1u << 19) | (1u << 6);
    start.startSeconds = 12345.678;
    start.time = ReadLogStartTime(testing::MakeClock());
    return start;
}

std::string Golden(const std::string& name) {
    return testing::ReadFile(std::string(TELEMETRY_GOLDEN_DIR) + "/" + name);
}

TEST(LogHeader, FullAndPecPrepBlocks) {
    const LogHeaderSession session = testing::SessionValues();
    EXPECT_EQ(FormatLogHeader(session, StartValues(), LogHeaderVariant::kFull),
              Golden("header_full.txt"));
    EXPECT_EQ(FormatLogHeader(session, StartValues(), LogHeaderVariant::kPecPrep),
              Golden("header_pecprep.txt"));
}

TEST(LogHeader, WithoutMountCommentOrFrameRate) {
    LogHeaderSession session = testing::SessionValues();
    session.ascomConnected = false;
    session.measuredFrameRate = 0;
    LogHeaderStart start = StartValues();
    start.comment.reset();
    start.modeFlags = 0;
    const std::string text = FormatLogHeader(session, start, LogHeaderVariant::kFull);
    EXPECT_EQ(text.substr(0, text.find('\n')), "# Comment = 383.3960 NoComment");
    EXPECT_NE(text.find("# SetupName = ScopeSetup.qv\n# ASCOMConnected = 0\n# PierSideWest = 1\n"),
              std::string::npos);
    // Without a mount connection the header has no LST line.
    EXPECT_EQ(text.find("LST"), std::string::npos);
    // No frame rate measured yet: 0, not an infinite exposure.
    EXPECT_NE(
        text.find("# Integration = 0\n# Integrationx60 = 0\n# EffectiveExposure = 0.000000\n"),
        std::string::npos);
}

TEST(LogHeader, CommentWithLineBreaksStaysOnItsLine) {
    LogHeaderStart start = StartValues();
    start.comment = "two\nlines\r\n";
    const std::string text =
        FormatLogHeader(testing::SessionValues(), start, LogHeaderVariant::kFull);
    // Each line-break character turns into a space, so the trailing pair becomes two spaces and
    // the comment adds no header line.
    EXPECT_EQ(text.substr(0, text.find('\n')), "# Comment = 383.3960 two lines  ");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(text.begin(), text.end(), '#'));
}

TEST(LogHeader, JulianDateOfJ2000) {
    const CalendarTime noon = CalendarTimeFromUnixMs(946728000000);
    // Noon of J2000 is Julian date 2451545.0, a fixed reference for the conversion.
    EXPECT_DOUBLE_EQ(JulianDate(noon), 2451545.0);
    LogHeaderStart start;
    start.time.utc = noon;
    const std::string text =
        FormatLogHeader(testing::SessionValues(), start, LogHeaderVariant::kFull);
    // The comment line shows the Julian date's last three integer digits with four decimals:
    // 2451545.0 gives 545.0000.
    EXPECT_EQ(text.substr(0, 32), "# Comment = 545.0000 NoComment\n#");
    // January and February count as months 13 and 14 of the year before.
    EXPECT_DOUBLE_EQ(JulianDate(CalendarTimeFromUnixMs(951825600000)), 2451604.0);  // 2000-02-29
}

TEST(LogRows, FullRowWhileGuiding) {
    const std::string row = FormatFullLogRow(testing::GuidingRow());
    EXPECT_EQ(row,
              "12.500,0.250,-0.500,0.275,320.125,239.875,1.500,-1.250,1.625,2.750,187.500,0.125,"
              "-0.062,0.010,0.020,10.500,-3.250,4.500,90.000,0.300,-0.400,0.700,0.600,1,2.000,"
              "1.000,2.000,0.500,3,-4,1.900,2,1,20.500,5000.250,12.500,45.125,37,1.500,0.000,"
              "0.000,0.750,-0.375,321.500,240.500,120,-80,40,33.2,1,1,5.12345679,-22.98765432,"
              "0.500,0.500,30.0,900.0,1\n");
    // 57 commas make 58 columns, the same count as the column line.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 57);
    const std::string columns = kFullLogColumnLine;
    EXPECT_EQ(std::count(columns.begin(), columns.end(), ','), 57);
}

TEST(LogRows, FullRowWhileNotGuidingZeroesTheGuidingColumns) {
    FullLogRow r = testing::GuidingRow();
    r.guiding = false;
    // Not guiding zeroes the guiding columns, including the totals 10.500 and -3.250 and the
    // guiding flag, and keeps the rest.
    EXPECT_EQ(FormatFullLogRow(r),
              "12.500,0.000,0.000,0.000,320.125,239.875,1.500,-1.250,1.625,2.750,187.500,0.000,"
              "0.000,0.000,0.000,0.000,0.000,4.500,90.000,0.300,-0.400,0.700,0.600,1,2.000,"
              "1.000,2.000,0.500,3,-4,1.900,2,1,20.500,5000.250,12.500,45.125,37,1.500,0.000,"
              "0.000,0.000,0.000,321.500,240.500,120,-80,40,33.2,0,1,5.12345679,-22.98765432,"
              "0.500,0.500,30.0,900.0,1\n");
}

TEST(LogRows, PecPrepShortAndFlexureRows) {
    EXPECT_EQ(FormatPecPrepRow(PecPrepRow{12.5, 0, 0, 1.625, -1.25, 320.125, 239.875}),
              "12.500000\t0.000000\t0.000000\t1.625000\t-1.250000\t320.125000\t239.875000\n");
    // Short rows use six decimals and commas; PECPrep rows use six decimals and tabs.
    EXPECT_EQ(FormatShortLogRow(ShortLogRow{12.5, 1.625, -1.25}), "12.500000,1.625000,-1.250000\n");
    EXPECT_EQ(FormatFlexureLogRow(FlexureLogRow{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}),
              "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,7.000000,8.000000,"
              "9.000000,10.000000,11.000000,12.000000,13.000000,14.000000\n");
}

TEST(LogRows, RowsKeepTheirPointInACommaLocale) {
    testing::CommaLocale comma;
    // Skips when no decimal-comma locale can be built; otherwise the formatters must still write a
    // point.
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma can be built here";
    }
    EXPECT_EQ(FormatShortLogRow(ShortLogRow{12.5, 1.625, -1.25}), "12.500000,1.625000,-1.250000\n");
    EXPECT_EQ(FormatLogHeader(testing::SessionValues(), StartValues(), LogHeaderVariant::kFull),
              Golden("header_full.txt"));
}

TEST(LogRows, LimitedSecantAndCentroidMode) {
    EXPECT_DOUBLE_EQ(LimitedSecant(0), 1.0);
    EXPECT_NEAR(LimitedSecant(60), 2.0, 1e-12);
    EXPECT_NEAR(LimitedSecant(-60), 2.0, 1e-12);
    EXPECT_NEAR(LimitedSecant(89), 1.0 / std::cos(89 * M_PI / 180), 1e-9);  // cosine 0.017
    // Near 90 degrees the size is capped at 100 with the cosine's sign: 89.9 gives 100 and 90.1
    // gives -100, while 89 stays uncapped at about 57.
    EXPECT_DOUBLE_EQ(LimitedSecant(89.9), 100.0);
    EXPECT_DOUBLE_EQ(LimitedSecant(90), 100.0);
    EXPECT_DOUBLE_EQ(LimitedSecant(90.1), -100.0);
    EXPECT_NEAR(LimitedSecant(120), -2.0, 1e-12);
    EXPECT_EQ(CentroidModeOf(0), 0);
    EXPECT_EQ(CentroidModeOf(1u << 6), 1);
    EXPECT_EQ(CentroidModeOf(1u << 7), 2);
    // Only bits 6 and 7 count: bit 6 adds 1 and bit 7 adds 2, so all bits set still give 3.
    EXPECT_EQ(CentroidModeOf(0xffffffffu), 3);
}

TEST(LogFileName, NamesKeepOnlyLettersDigitsAndUnderscores) {
    const CalendarTime day = CalendarTimeFromUnixMs(1796765415250);  // 2026-12-08
    EXPECT_EQ((GuideLogName{kShortLogPrefix, "Default", "Default", day}.FileName(1)),
              "QV_Default_Default_261208_1.log");
    EXPECT_EQ((GuideLogName{kFullLogPrefix, "Default", "Default", day}.FileName(1)),
              "QV_Full_Default_Default_261208_1.log");
    EXPECT_EQ((GuideLogName{kPecPrepLogPrefix, "Default", "Default", day}.FileName(12)),
              "QV_PECPrep_Default_Default_261208_12.log");
    // Characters other than letters, digits and underscores are dropped, so slashes and dots
    // cannot reach the path, and an empty field leaves two underscores side by side.
    EXPECT_EQ((GuideLogName{kFlexureLogPrefix, "Ann O'Neil", "Back yard/../x", day}.FileName(1)),
              "QV_Flex_AnnONeil_Backyardx_261208_1.log");
    EXPECT_EQ((GuideLogName{kShortLogPrefix, "J\xc3\xbcrgen_2", "", day}.FileName(3)),
              "QV_Jrgen_2__261208_3.log");
    const CalendarTime newYear = CalendarTimeFromUnixMs(946684800000);  // 2000-01-01
    EXPECT_EQ((GuideLogName{kShortLogPrefix, "a", "b", newYear}.FileName(1)),
              "QV_a_b_000101_1.log");
}

}  // namespace
}  // namespace corvale
