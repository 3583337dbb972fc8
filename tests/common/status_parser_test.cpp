/*
 * Tests ParseStatus, which turns a status datagram back into StatusFields and a result code. A
 * known good datagram is checked field by field and a formatted record is read back whole. String
 * edits of the good datagram then fill a table that links each kind of damage to its code: a wrong
 * header, missing fields, bad or extra tokens, a non-positive frame size, or a length over
 * kMaxDatagramLength. A refused datagram yields default fields.
 */
#include "common/status_parser.h"

#include <gtest/gtest.h>

#include "common/status_datagrams.h"

namespace corvale {
namespace {

// The same text FormatStatus produces for the guiding record in status_datagrams_test, so
// formatter and parser are tested against one layout.
const std::string kGood =
    "DEDUDEZ ASTRO STATUS QV 01  320.4  239.6   1.23  -0.50   1.46  187.3   2.35   1.99 1   0.43 "
    " -0.25 1 640 480 451 1 10.51234568 -12.25000000 1400.0000 3.7500 0.55249 1 6.1.0 2.0.3";

// The expected values are the printed, rounded ones, such as 320.4 rather than 320.44.
// EXPECT_DOUBLE_EQ allows for the last bits of the text-to-double conversion.
TEST(StatusParser, ReadsEveryFieldOfAGoodDatagram) {
    const StatusParseResult result = ParseStatus(kGood);
    ASSERT_EQ(result.code, StatusParseCode::kOk);
    const StatusFields& f = result.fields;
    EXPECT_DOUBLE_EQ(f.xRight, 320.4);
    EXPECT_DOUBLE_EQ(f.yUp, 239.6);
    EXPECT_DOUBLE_EQ(f.ew, 1.23);
    EXPECT_DOUBLE_EQ(f.ns, -0.5);
    EXPECT_DOUBLE_EQ(f.ewDec, 1.46);
    EXPECT_DOUBLE_EQ(f.intensity, 187.3);
    EXPECT_DOUBLE_EQ(f.fwhm, 2.35);
    EXPECT_DOUBLE_EQ(f.seeing, 1.99);
    EXPECT_TRUE(f.guiding);
    EXPECT_DOUBLE_EQ(f.errorWest, 0.43);
    EXPECT_DOUBLE_EQ(f.errorNorth, -0.25);
    EXPECT_TRUE(f.locked);
    EXPECT_EQ(f.cameraWidth, 640);
    EXPECT_EQ(f.cameraHeight, 480);
    EXPECT_EQ(f.calibrationState, 451);
    EXPECT_TRUE(f.pierSideWest);
    EXPECT_DOUBLE_EQ(f.rightAscension, 10.51234568);
    EXPECT_DOUBLE_EQ(f.declination, -12.25);
    EXPECT_DOUBLE_EQ(f.calFocalLength, 1400.0);
    EXPECT_DOUBLE_EQ(f.pixSize, 3.75);
    EXPECT_DOUBLE_EQ(f.arcsecPerPixel, 0.55249);
    // corvaleVersion comes from the "6.1.0" field, the first of the two version triples.
    EXPECT_EQ(f.corvaleVersion, (VersionTriple{6, 1, 0}));
    EXPECT_EQ(f.engineVersion, (VersionTriple{2, 0, 3}));
}

// Each value survives the printed precision: 12.5 at one decimal and -1.5 at two. guiding is true
// because otherwise the errors print as 0.00. Only under these conditions can the whole record
// compare equal with ==.
TEST(StatusParser, FormattedStatusReadsBack) {
    StatusFields f;
    f.xRight = 12.5;
    f.yUp = 700.5;
    f.guiding = true;
    f.errorWest = -1.5;
    f.cameraWidth = 1280;
    f.cameraHeight = 960;
    f.calibrationState = 195;
    f.rightAscension = 5.5;
    f.engineVersion = {1, 2, 3};
    const StatusParseResult result = ParseStatus(FormatStatus(f));
    ASSERT_EQ(result.code, StatusParseCode::kOk);
    EXPECT_EQ(result.fields, f);
}

// Edits only the first match and records a test failure when `from` is absent. Without that check,
// a mistyped case could end up testing an unchanged datagram. Note that " 640 " and " 480 " match
// the frame fields first.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

struct Case {
    const char* name;
    std::string datagram;
    StatusParseCode code;
};

TEST(StatusParser, TableOfDatagrams) {
    // Turns the blank around the locked flag into tabs, with a double tab before 640, and splits
    // the header with a tab. Runs of blanks and tabs must act as one separator, even inside the
    // header.
    const std::string tabbed = Replace(Replace(kGood, " 1 640", "\t1\t\t640"), "QV 01", "QV\t 01");
    // Header text is compared case-sensitively and "QV 02" counts as another message. "last field
    // missing" drops "2.0.3" at the final blank. The zero byte sits inside "451" through the
    // length-4 constructor. "huge" is 1 followed by 309 zeros, which is beyond the double range.
    // "oversized" pads with blanks that would otherwise be accepted, as the trailing-blank case
    // shows, so only its length can refuse it.
    const Case cases[] = {
        {"good", kGood, StatusParseCode::kOk},
        {"tabs and runs of blanks", tabbed, StatusParseCode::kOk},
        {"leading and trailing blanks, line end", "  " + kGood + "  \r\n", StatusParseCode::kOk},
        {"not guiding", Replace(kGood, " 1   0.43", " 0   0.00"), StatusParseCode::kOk},
        {"empty", "", StatusParseCode::kNotStatus},
        {"camera message", "DEDUDEZ ASTRO CAMERA QV 01 -5 50 -13 -1 0 255",
         StatusParseCode::kNotStatus},
        {"other sender", Replace(kGood, "QV 01", "XX 01"), StatusParseCode::kNotStatus},
        {"other version", Replace(kGood, "QV 01", "QV 02"), StatusParseCode::kNotStatus},
        {"junk before the header", "x" + kGood, StatusParseCode::kNotStatus},
        {"lower case", Replace(kGood, "STATUS", "status"), StatusParseCode::kNotStatus},
        {"header only", "DEDUDEZ ASTRO STATUS QV 01", StatusParseCode::kTruncated},
        {"header cut", "DEDUDEZ ASTRO STATUS QV", StatusParseCode::kTruncated},
        {"last field missing", kGood.substr(0, kGood.rfind(' ')), StatusParseCode::kTruncated},
        {"cut inside the fields", kGood.substr(0, 80), StatusParseCode::kTruncated},
        {"extra field", kGood + " 7", StatusParseCode::kMalformed},
        {"comma decimal", Replace(kGood, "320.4", "320,4"), StatusParseCode::kMalformed},
        {"letters", Replace(kGood, "239.6", "abc"), StatusParseCode::kMalformed},
        {"glued fields", Replace(kGood, "1.23  -0.50", "1.23-0.50"), StatusParseCode::kMalformed},
        {"real for an integer", Replace(kGood, " 640 ", " 640.0 "), StatusParseCode::kMalformed},
        {"integer overflow", Replace(kGood, " 640 ", " 99999999999 "), StatusParseCode::kMalformed},
        {"not a number", Replace(kGood, "187.3", "nan"), StatusParseCode::kMalformed},
        {"infinite", Replace(kGood, "187.3", "inf"), StatusParseCode::kMalformed},
        {"huge", Replace(kGood, "187.3", "1" + std::string(309, '0')), StatusParseCode::kMalformed},
        {"exponent", Replace(kGood, "187.3", "1.873e2"), StatusParseCode::kMalformed},
        {"plus sign", Replace(kGood, "187.3", "+187.3"), StatusParseCode::kMalformed},
        {"version with two parts", Replace(kGood, "6.1.0", "6.1"), StatusParseCode::kMalformed},
        {"version with four parts", Replace(kGood, "2.0.3", "2.0.3.4"),
         StatusParseCode::kMalformed},
        {"zero byte",
         Replace(kGood, "451",
                 std::string("4\0"
                             "51",
                             4)),
         StatusParseCode::kMalformed},
        {"zero width", Replace(kGood, " 640 ", " 0 "), StatusParseCode::kInvalidFrameSize},
        {"negative height", Replace(kGood, " 480 ", " -480 "), StatusParseCode::kInvalidFrameSize},
        {"oversized", kGood + std::string(kMaxDatagramLength, ' '), StatusParseCode::kOversized},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseStatus(c.datagram).code, c.code) << c.name << ": " << c.datagram;
    }
    // At the limit the length alone refuses nothing.
    const std::string padded = kGood + std::string(kMaxDatagramLength - kGood.size(), ' ');
    // A datagram padded to exactly kMaxDatagramLength passes, so the limit itself is allowed.
    EXPECT_EQ(ParseStatus(padded).code, StatusParseCode::kOk);
}

TEST(StatusParser, RefusedDatagramLeavesNoPartialValues) {
    // The first 80 characters hold valid values, yet the refused result still compares equal to a
    // default StatusFields.
    const StatusParseResult result = ParseStatus(kGood.substr(0, 80));
    EXPECT_EQ(result.code, StatusParseCode::kTruncated);
    EXPECT_EQ(result.fields, StatusFields{});
}

}  // namespace
}  // namespace corvale
