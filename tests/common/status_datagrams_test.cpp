/*
 * Checks the exact text of each kind of datagram the formatters build. Every datagram starts with
 * a fixed header, a kind word and "QV 01". Most tests build a record, format it and compare the
 * whole line. Others search the line for the fields that matter. The guiding record from
 * GuidingStatus is shared by the status tests and by the locale test, which must produce the same
 * text under a decimal-comma locale.
 */
#include "common/status_datagrams.h"

#include <gtest/gtest.h>

#include "tests/common/comma_locale.h"

namespace corvale {
namespace {

// Most values carry more decimals than the datagram prints, so the expected text shows the
// rounding. For example, 320.44 prints as " 320.4", 1.234 as "1.23" and 10.5123456789 as
// "10.51234568".
StatusFields GuidingStatus() {
    StatusFields f;
    f.xRight = 320.44;
    f.yUp = 239.56;
    f.ew = 1.234;
    f.ns = -0.5;
    f.ewDec = 1.4567;
    f.intensity = 187.3;
    f.fwhm = 2.3456;
    f.seeing = 1.9876;
    f.guiding = true;
    f.errorWest = 0.4321;
    f.errorNorth = -0.2468;
    f.locked = true;
    f.cameraWidth = 640;
    f.cameraHeight = 480;
    f.calibrationState = 451;
    f.pierSideWest = true;
    f.rightAscension = 10.5123456789;
    f.declination = -12.25;
    f.calFocalLength = 1400.0;
    f.pixSize = 3.75;
    f.arcsecPerPixel = 0.55249;
    f.engineVersion = {2, 0, 3};
    return f;
}

// The "6.1.0" near the end is not set by GuidingStatus. It also appears for the default record
// below.
TEST(StatusDatagrams, StatusWhileGuiding) {
    EXPECT_EQ(FormatStatus(GuidingStatus()),
              "DEDUDEZ ASTRO STATUS QV 01  320.4  239.6   1.23  -0.50   1.46  187.3   2.35   1.99 "
              "1   0.43  -0.25 1 640 480 451 1 10.51234568 -12.25000000 1400.0000 3.7500 0.55249 "
              "1 6.1.0 2.0.3");
}

TEST(StatusDatagrams, StatusWhileNotGuidingHidesTheGuideErrors) {
    StatusFields f = GuidingStatus();
    f.guiding = false;
    const std::string text = FormatStatus(f);
    // Fields 10 and 11 read 0.00 and field 22 reads 0 even though the record holds errors.
    EXPECT_NE(text.find(" 0   0.00   0.00 1 640 480 "), std::string::npos) << text;
    // The field just before the two versions also drops from 1 to 0 once guiding is false.
    EXPECT_NE(text.find(" 0.55249 0 6.1.0 2.0.3"), std::string::npos) << text;

    // A default record with only the star position and frame size set shows the zero formatting of
    // each field at its fixed width, e.g. intensity 0 as "   0.0".
    StatusFields noStar;
    noStar.xRight = -1;
    noStar.yUp = -1;
    noStar.cameraWidth = 1000;
    noStar.cameraHeight = 1000;
    EXPECT_EQ(FormatStatus(noStar),
              "DEDUDEZ ASTRO STATUS QV 01   -1.0   -1.0   0.00   0.00   0.00    0.0   0.00   0.00 "
              "0   0.00   0.00 0 1000 1000 0 0 0.00000000 0.00000000 0.0000 0.0000 0.00000 0 "
              "6.1.0 0.0.0");
}

// Camera fields print as plain integers, guide parameters with three decimals and booleans as 1 or
// 0, and calibration values with six decimals. The mount name is appended unchanged.
TEST(StatusDatagrams, OtherMessages) {
    EXPECT_EQ(FormatCamera(CameraFields{-5, 50, -13, -1, 0, 255}),
              "DEDUDEZ ASTRO CAMERA QV 01 -5 50 -13 -1 0 255");
    EXPECT_EQ(FormatGuideParms(GuideParmsFields{0.5, 0.75, 0.7, 0.65, 30, 900, 1.25, true, false}),
              "DEDUDEZ ASTRO GUIDEPARMS QV 01 0.500 0.750 0.700 0.650 30.000 900.000 1.250 1 0");
    EXPECT_EQ(FormatCalInfo(CalInfoFields{1.5707963, 1, 0.0123, -0.9999, 0.99991, 0.0124}),
              "DEDUDEZ ASTRO CALINFO QV 01 1.570796 1 0.012300 -0.999900 0.999910 0.012400");
    EXPECT_EQ(FormatMountName("Telescope Simulator for .NET"),
              "DEDUDEZ ASTRO MOUNTNAME QV 01 Telescope Simulator for .NET");
}

// Ticks print divided by 1000, so 123456789 gives 123456.789. Field 2 is (123456789 - 123000000) /
// 1000 = 456.789. In single precision the spacing near 4000000 is 0.25, so 4000000.123 becomes
// 4000000.000.
TEST(StatusDatagrams, GuideMessageTimes) {
    // A 120 ms West pulse, logging started at tick 123000000.
    EXPECT_EQ(FormatGuide(MakeGuideFields(123456789, 123000000, 120, 0, 451)),
              "DEDUDEZ ASTRO GUIDE QV 01 123456.789 456.789 120 0 451");
    // Before logging has started, field 2 repeats field 1, both in single precision.
    EXPECT_EQ(FormatGuide(MakeGuideFields(4000000123u, 0, 0, -250, 0)),
              "DEDUDEZ ASTRO GUIDE QV 01 4000000.000 4000000.000 0 -250 0");
}

TEST(StatusDatagrams, MountNameStaysOneAsciiLineWithinTheSizeLimit) {
    // CR and LF each become a blank, and so does each of the two bytes of the UTF-8 "é". That is
    // why the line ends "Mount  X  ".
    EXPECT_EQ(FormatMountName("Mount\r\nX\xc3\xa9"), "DEDUDEZ ASTRO MOUNTNAME QV 01 Mount  X  ");
    // A 1000-character name is cut so that the whole datagram, header included, is exactly
    // kMaxDatagramLength long.
    EXPECT_EQ(FormatMountName(std::string(1000, 'M')).size(), kMaxDatagramLength);
}

TEST(StatusDatagrams, NumbersKeepTheirPointInACommaLocale) {
    // The expected strings are the same as in the tests above, which shows that numbers keep a
    // decimal point while the comma locale is in force.
    testing::CommaLocale comma;
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma can be built here";
    }
    EXPECT_EQ(FormatStatus(GuidingStatus()),
              "DEDUDEZ ASTRO STATUS QV 01  320.4  239.6   1.23  -0.50   1.46  187.3   2.35   1.99 "
              "1   0.43  -0.25 1 640 480 451 1 10.51234568 -12.25000000 1400.0000 3.7500 0.55249 "
              "1 6.1.0 2.0.3");
    EXPECT_EQ(FormatGuideParms(GuideParmsFields{0.5, 0.75, 0.7, 0.65, 30, 900, 1.25, true, false}),
              "DEDUDEZ ASTRO GUIDEPARMS QV 01 0.500 0.750 0.700 0.650 30.000 900.000 1.250 1 0");
}

}  // namespace
}  // namespace corvale
