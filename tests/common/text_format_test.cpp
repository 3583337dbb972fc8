/*
 * Tests FormatText, a printf-style formatter that takes its arguments as a braced list of mixed
 * types. Real and integer conversions with flags, width and precision are compared with the C
 * library's snprintf. Strings, characters, "%%" and booleans are checked against fixed text.
 * Further checks cover mismatched or missing arguments, and the decimal point under a comma
 * locale, for AppendFixed too.
 */
#include "common/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "tests/common/comma_locale.h"

namespace corvale {
namespace {

// The reference output comes from snprintf in the current locale. The two overloads pass each
// value with the type its conversion reads, double for %f and long long for %lld.
std::string Printf(const char* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Printf(const char* format, long long value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(FormatText, RealConversionsMatchTheCLibrary) {
    const char* formats[] = {"%f",      "%.3f",  "%6.1f", "%6.2f", "%.8f", "%08.4lf",
                             "%-9.2f|", "%+.1f", "% .2f", "%.0f",  "%12f", "%.1f"};
    // The values include -0.0, halfway cases like 0.125 and 2.675, tiny and huge magnitudes, and
    // 3.999999 near a carry, so rounding must match the C library.
    const double values[] = {0.0,    -0.0,       1.5,     -1.5,     0.125,    2.675,
                             1e-7,   123456.789, -42.004, 999.9999, 0.0005,   1e20,
                             -1e-20, 2451545.25, 545.0,   -0.04999, 3.999999, 1.0 / 3.0};
    for (const char* format : formats) {
        for (const double value : values) {
            EXPECT_EQ(FormatText(format, {value}), Printf(format, value))
                << format << " of " << value;
        }
    }
}

TEST(FormatText, IntegerConversionsMatchTheCLibrary) {
    const char* formats[] = {"%lld", "%5lld", "%-5lld|", "%05lld", "%02lld", "%+lld", "%llx"};
    const long long values[] = {
        0, 7, -7, 42, 123456, -2147483648LL, std::numeric_limits<long long>::min()};
    for (const char* format : formats) {
        for (const long long value : values) {
            // Skips %llx with negative values, since the C library prints those as unsigned.
            if (format[std::string_view(format).size() - 1] == 'x' && value < 0) {
                continue;  // the C library prints negative values as unsigned
            }
            EXPECT_EQ(FormatText(format, {value}), Printf(format, value))
                << format << " of " << value;
        }
    }
}

TEST(FormatText, TextsCharactersAndMixedLines) {
    EXPECT_EQ(FormatText("%s_%s_%d%s", {"QV_A_B", "261208", 3, ".log"}), "QV_A_B_261208_3.log");
    EXPECT_EQ(FormatText("[%5s][%-5s][%.2s]", {"ab", "ab", "abcdef"}), "[   ab][ab   ][ab]");
    // 87 printed with %c gives 'W'. Booleans print as 1 and 0, and a float argument prints as a
    // double.
    EXPECT_EQ(FormatText("%c%c", {'N', 87}), "NW");
    EXPECT_EQ(FormatText("100%% %d.%d.%d", {6, 1, 0}), "100% 6.1.0");
    EXPECT_EQ(FormatText("%d %d", {true, false}), "1 0");
    EXPECT_EQ(FormatText("%f", {2.5f}), "2.500000");
}

TEST(FormatText, MismatchedOrMissingArgumentsStaySafe) {
    // A real printed with %d is cut toward zero (2.9 gives 2, -2.9 gives -2), and 1e300 gives 0.
    // Integer 3 prints with %.2f as "3.00". A conversion with no argument left prints nothing.
    EXPECT_EQ(FormatText("%d|%d|%d", {2.9, -2.9}), "2|-2|");
    EXPECT_EQ(FormatText("%d", {1e300}), "0");
    EXPECT_EQ(FormatText("%.2f %s", {3, 4}), "3.00 ");
    EXPECT_EQ(FormatText("%f %f %F", {std::nan(""), -INFINITY, INFINITY}), "nan -inf INF");
    // Precision is held at 60, so "1." plus 60 zeros is 62 characters. A lone trailing % is
    // dropped.
    EXPECT_EQ(FormatText("%.999f", {1.0}).size(), 62u);  // precision held at 60
    EXPECT_EQ(FormatText("tail %", {}), "tail ");
}

TEST(FormatText, DecimalPointIsAlwaysAPointWhateverTheLocale) {
    testing::CommaLocale comma;
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma can be built here";
    }
    // The comma inside the format is literal text. Every number still prints with a point.
    EXPECT_EQ(FormatText("%.3f,%f,%6.2f", {1.5, -0.25, 1234.5}), "1.500,-0.250000,1234.50");
    std::string appended;
    AppendFixed(appended, 3.25, 2);
    EXPECT_EQ(appended, "3.25");
}

}  // namespace
}  // namespace corvale
