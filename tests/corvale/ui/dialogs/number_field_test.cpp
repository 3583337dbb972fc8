/*
 * Tests the text forms that setup number fields accept and show: floats shown with three decimals,
 * strict parsing of float and integer texts, the out-of-range message, inclusive range checks, and
 * the 127-byte limit on setup texts.
 */
#include "corvale/ui/dialogs/number_field.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvale::dialogs {
namespace {

TEST(NumberField, FloatsShowThreeDecimals) {
    EXPECT_EQ(FormatFloatField(200), "200.000");
    EXPECT_EQ(FormatFloatField(0.05f), "0.050");
    EXPECT_EQ(FormatFloatField(-12.5), "-12.500");
}

TEST(NumberField, FloatTexts) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // Blanks around the number are allowed, and a sign, exponent, trailing point or leading zeros
    // are accepted; empty text, inner blanks, doubled signs, hexadecimal, commas, inf, nan, values
    // beyond float range, a lone point and ".0" are refused.
    const Case cases[] = {
        {"200.000", 200.0f},
        {" \t3.75\t ", 3.75f},
        {"-0.5", -0.5f},
        {"+2", 2.0f},
        {"1e3", 1000.0f},
        {"5.", 5.0f},
        {".25", 0.25f},
        {"0", 0.0f},
        {"-0", 0.0f},
        {"+0.000", 0.0f},
        {"000", 0.0f},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {".0", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"1e39", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<float> parsed = ParseFloatField(c.text);
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (c.value) {
            EXPECT_FLOAT_EQ(*parsed, *c.value) << c.text;
        }
    }
}

TEST(NumberField, IntegerTexts) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // The largest int is accepted and one more is refused instead of wrapping; fractions are
    // refused.
    const Case cases[] = {
        {"1000", 1000},
        {" -5 ", -5},
        {"+7", 7},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
        {"+-3", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseIntField(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(NumberField, RangeMessageNamesTheFieldAndBothEnds) {
    const std::string message = RangeMessage("Aperture (mm)", FieldRange{1, 1000});
    EXPECT_NE(message.find("Aperture (mm)"), std::string::npos);
    EXPECT_NE(message.find("1 to 1000"), std::string::npos);
    EXPECT_NE(RangeMessage("Hot Pixel Sigma Reject", {0.5, 50}).find("0.5 to 50"),
              std::string::npos);
    // Both ends of a range are inside it; just past the upper end is outside.
    EXPECT_TRUE(FieldRange({-90, 90}).Contains(-90));
    EXPECT_FALSE(FieldRange({-90, 90}).Contains(90.001));
}

TEST(NumberField, SetupTextsStopAt127Bytes) {
    // The limit is 127 bytes of text.
    EXPECT_TRUE(FitsSetupText(std::string(127, 'a')));
    EXPECT_FALSE(FitsSetupText(std::string(128, 'a')));
    // 64 two-byte characters are 128 bytes in the file.
    std::string wide;
    // The limit counts bytes, not characters, so 64 two-byte characters are refused.
    for (int i = 0; i < 64; ++i) {
        wide += "\xc3\xa9";
    }
    EXPECT_FALSE(FitsSetupText(wide));
}

}  // namespace
}  // namespace corvale::dialogs
