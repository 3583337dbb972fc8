/*
 * Tests the FITS header card builder, the sky-position text formatters, the WCS scale and rotation
 * calculation and the FITS text cleaner. A fixed set of header values goes through BuildFitsCards,
 * and the tests check the card order, selected card values, and which cards are dropped when
 * optics or texts are unset. ComputeFitsWcs is checked on its own, so the CD matrix can be
 * compared with CDELT and CROTA. The helpers below let tests ask for a card by keyword, or for the
 * whole keyword sequence.
 */
#include "starsift/engine/fits_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "starsift/engine/fits_wcs.h"
#include "starsift/engine/sky_position_text.h"

namespace starsift {
namespace {

constexpr double kPi = std::numbers::pi;

// Header values with every optic, text and sky field set, so that no card is left out. The 640 x
// 480 size puts the reference pixel at 320, 240, and the 6 h right ascension maps to 90 degrees in
// CRVAL1.
FitsHeaderValues FullValues() {
    FitsHeaderValues v;
    v.frameRate = 25.0f;
    v.focalLength = 2032.0f;
    v.aperture = 203.2f;
    v.pixelSize = 5.6f;
    v.telescope = "C8 f/10";
    v.observer = "J. Doe";
    v.dateObs = "2025-03-05T20:04:05.250";
    v.software = "Corvale_6.1.0";
    v.raHours = 6.0f;
    v.decDegrees = 45.25f;
    v.westAngle = 0.0f;
    v.northAngle = static_cast<float>(kPi / 2);
    v.width = 640;
    v.height = 480;
    v.frameRate = 25.0f;
    return v;
}

// Flattens cards into one string each. Comment cards have their text appended after "COMMENT ", so
// the expected list can pin the order and contents of comment lines alongside the keywords.
std::vector<std::string> Keywords(const std::vector<FitsCard>& cards) {
    std::vector<std::string> keywords;
    for (const FitsCard& card : cards) {
        keywords.push_back(card.kind == FitsCardKind::Comment ? "COMMENT " + card.text
                                                              : card.keyword);
    }
    return keywords;
}

// Returns the first card whose keyword matches, or nullptr. Tests dereference the result directly,
// so a missing card crashes the test instead of failing it cleanly.
const FitsCard* Find(const std::vector<FitsCard>& cards, const std::string& keyword) {
    for (const FitsCard& card : cards) {
        if (card.keyword == keyword) {
            return &card;
        }
    }
    return nullptr;
}

TEST(SkyPositionText, RightAscensionAndDeclination) {
    EXPECT_EQ(FormatRightAscension(6.0), "06:00:00.000");
    EXPECT_EQ(FormatRightAscension(12.5), "12:30:00.000");
    // Negative hours wrap into the day: -1 h prints as 23 h.
    EXPECT_EQ(FormatRightAscension(-1.0), "23:00:00.000");
    // Rounding to milliseconds carries right through to 24 h, which then wraps to 00.
    EXPECT_EQ(FormatRightAscension(23.9999999999), "00:00:00.000");
    // 59.9996 s rounds to 60.000, so the carry must ripple into minutes and then hours to give
    // 06:00:00.
    EXPECT_EQ(FormatRightAscension(5.0 + 59.0 / 60.0 + 59.9996 / 3600.0), "06:00:00.000");
    // The sign is printed separately from the magnitude, so -0.5 degrees keeps its minus sign even
    // though the degree field is 00.
    EXPECT_EQ(FormatDeclination(-0.5), "-00:30:00.000");
    EXPECT_EQ(FormatDeclination(45.25), "+45:15:00.000");
    EXPECT_EQ(FormatDeclination(0.0), "+00:00:00.000");
    // 0.99 degrees is 59.4 arcminutes, which gives 59' and 0.4 x 60 = 24".
    EXPECT_EQ(FormatDeclination(-89.99), "-89:59:24.000");
}

TEST(FitsHeader, CardsComeInFileOrder) {
    const std::vector<std::string> expected = {"BSCALE",
                                               "BZERO",
                                               "PEDESTAL",
                                               "EXPOSURE",
                                               "DATE-OBS",
                                               "SWCREATE",
                                               "FOCALLEN",
                                               "XBINNING",
                                               "HWBIN",
                                               "HISPEED",
                                               "YBINNING",
                                               "APTDIA",
                                               "XPIXSZ",
                                               "YPIXSZ",
                                               "TELESCOP",
                                               "OBSERVER",
                                               "OBJCTRA",
                                               "OBJCTDEC",
                                               "RA",
                                               "DEC",
                                               "CRTYPE1",
                                               "CRTYPE2",
                                               "CTYPE1",
                                               "CTYPE2",
                                               "CRVAL1",
                                               "CRVAL2",
                                               "CRPIX1",
                                               "CRPIX2",
                                               "CDELT1",
                                               "CDELT2",
                                               "CROTA1",
                                               "CROTA2",
                                               "CD1_1",
                                               "CD1_2",
                                               "CD2_1",
                                               "CD2_2",
                                               "COMMENT = QVANGLEW -90.000000",
                                               "COMMENT = QVANGLEN 0.000000",
                                               "COMMENT = QVPARITY 0",
                                               "COMMENT = NFRAMES 1",
                                               "COMMENT = INT60 0",
                                               "COMMENT = STARLOCK 1",
                                               "COMMENT = FRAMERATE 25.000000",
                                               "SCALE",
                                               "PIXSCALE"};
    FitsHeaderValues values = FullValues();
    // STARLOCK appears among the comment cards only when star lock is set, which is why the
    // expected list has it.
    values.starLock = true;
    const std::vector<FitsCard> cards = BuildFitsCards(values);
    EXPECT_EQ(Keywords(cards), expected);

    // The exposure is the reciprocal of the frame rate: 1 / 25 = 0.04 s.
    EXPECT_DOUBLE_EQ(Find(cards, "EXPOSURE")->real, 1.0f / 25.0f);
    // A focal length above 900 mm is an ordinary value, not the "unset" mark.
    EXPECT_DOUBLE_EQ(Find(cards, "FOCALLEN")->real, 2032.0);
    EXPECT_EQ(Find(cards, "OBJCTRA")->text, "06:00:00.000");
    EXPECT_EQ(Find(cards, "OBJCTDEC")->text, "+45:15:00.000");
    EXPECT_DOUBLE_EQ(Find(cards, "RA")->real, 6.0);
    // 6 hours of right ascension times 15 degrees per hour gives 90 degrees.
    EXPECT_DOUBLE_EQ(Find(cards, "CRVAL1")->real, 90.0);
    EXPECT_EQ(Find(cards, "CRPIX1")->integer, 320);
    EXPECT_EQ(Find(cards, "CRPIX2")->integer, 240);
    // Cards carry a decimals count for formatting. BSCALE is written with one decimal place.
    EXPECT_EQ(Find(cards, "BSCALE")->decimals, 1);
    // The pixel size in micrometres divided by the focal length in millimetres gives milliradians.
    // Dividing by 1000 and converting to degrees, then to arcseconds, gives about 0.568 arcsec per
    // pixel.
    const double arcsec = 5.6 / 2032.0 * 180.0 / 1000.0 / kPi * 3600.0;
    EXPECT_NEAR(Find(cards, "SCALE")->real, arcsec, 1e-6);
    EXPECT_NEAR(Find(cards, "PIXSCALE")->real, arcsec, 1e-6);
}

TEST(FitsHeader, UnsetOpticsAndTextsLeaveTheirCardsOut) {
    FitsHeaderValues values = FullValues();
    // Zeroing frame rate, focal length, aperture and pixel size marks them as unset. Anything that
    // divides by them must be dropped rather than written as infinity or NaN.
    values.frameRate = 0.0f;
    values.focalLength = 0.0f;
    values.aperture = 0.0f;
    values.pixelSize = 0.0f;
    values.telescope.clear();
    values.observer.clear();
    const std::vector<FitsCard> cards = BuildFitsCards(values);
    for (const char* missing :
         {"EXPOSURE", "FOCALLEN", "APTDIA", "XPIXSZ", "YPIXSZ", "TELESCOP", "OBSERVER", "CDELT1",
          "CDELT2", "CD1_1", "CD2_2", "SCALE", "PIXSCALE"}) {
        EXPECT_EQ(Find(cards, missing), nullptr) << missing;
    }
    for (const FitsCard& card : cards) {
        // rfind with position 0 is a prefix test: no comment card may start with the FRAMERATE
        // entry.
        EXPECT_EQ(card.text.rfind("= FRAMERATE", 0), std::string::npos);
        if (card.kind == FitsCardKind::Real) {
            EXPECT_TRUE(std::isfinite(card.real)) << card.keyword;
        }
    }
    // The rotation and object position do not depend on the optics, so their cards stay.
    EXPECT_NE(Find(cards, "CROTA1"), nullptr);
    EXPECT_NE(Find(cards, "OBJCTRA"), nullptr);
}

TEST(FitsHeader, CdMatrixAgreesWithCdeltAndCrota) {
    // s is the pixel scale in degrees per pixel for 5.6 um pixels behind 2032 mm of focal length.
    const double s = 5.6 / 2032.0 * 180.0 / 1000.0 / kPi;
    {
        // With the west angle at 0 and north a quarter turn above it, parity is 0, rotation is 0,
        // and CDELT1 is negative while CDELT2 is positive. The west angle is reported as -90
        // degrees.
        const FitsWcs wcs = ComputeFitsWcs(0.0, kPi / 2, 5.6, 2032.0);
        EXPECT_EQ(wcs.parity, 0);
        EXPECT_NEAR(wcs.cdelt1, -s, 1e-15);
        EXPECT_NEAR(wcs.cdelt2, s, 1e-15);
        EXPECT_NEAR(wcs.rotation, 0.0, 1e-9);
        EXPECT_NEAR(wcs.angleWest, -90.0, 1e-6);
        EXPECT_NEAR(wcs.cd11, -s, 1e-15);
        EXPECT_NEAR(wcs.cd22, s, 1e-15);
    }
    struct Angles {
        double west;
        double north;
    };
    // Pairs whose north is a quarter turn above west, and pairs where west exceeds north, exercise
    // both parities and rotations near ±180 degrees.
    for (const Angles& a : {Angles{0.3, 0.3 + kPi / 2}, Angles{2.5, 1.0}, Angles{-2.0, -0.4},
                            Angles{1.2, 1.2 - kPi / 2}, Angles{3.0, 3.0 + kPi / 2}}) {
        SCOPED_TRACE(::testing::Message() << "west " << a.west << " north " << a.north);
        const FitsWcs wcs = ComputeFitsWcs(a.west, a.north, 5.6, 2032.0);
        // Parity is 1 exactly when the west angle is larger than the north angle.
        EXPECT_EQ(wcs.parity, a.west > a.north ? 1 : 0);
        EXPECT_NEAR(std::fabs(wcs.cdelt1), s, 1e-15);
        EXPECT_NEAR(std::fabs(wcs.cdelt2), s, 1e-15);
        EXPECT_LE(std::fabs(wcs.rotation), 180.0 + 1e-6);
        const double r = wcs.rotation * kPi / 180.0;
        // Whatever the signs of the CDELT values, the CD matrix must be the CDELT values rotated
        // by CROTA.
        EXPECT_NEAR(wcs.cd11, wcs.cdelt1 * std::cos(r), 1e-12);
        EXPECT_NEAR(wcs.cd12, -wcs.cdelt2 * std::sin(r), 1e-12);
        EXPECT_NEAR(wcs.cd21, wcs.cdelt1 * std::sin(r), 1e-12);
        EXPECT_NEAR(wcs.cd22, wcs.cdelt2 * std::cos(r), 1e-12);
        if (wcs.cdelt1 < 0 && wcs.cdelt2 > 0) {
            EXPECT_NEAR(wcs.cd21, -s * std::sin(r), 1e-12);
            EXPECT_NEAR(wcs.cd22, s * std::cos(r), 1e-12);
        }
    }
}

TEST(FitsHeader, TextsAreCutToPrintableAsciiThatFitsACard) {
    // Trailing spaces are trimmed.
    EXPECT_EQ(FitsText("J. Doe  "), "J. Doe");
    // Each byte outside printable ASCII becomes '?', so a two-byte character becomes two question
    // marks.
    EXPECT_EQ(FitsText("Jos\xc3\xa9"), "Jos??");
    // Text is cut to 68 characters.
    EXPECT_EQ(FitsText(std::string(100, 'x')), std::string(68, 'x'));
    // A quote takes two places once written into a card, so 34 quotes already fill the 68 places.
    EXPECT_EQ(FitsText(std::string(40, '\'')), std::string(34, '\''));
}

}  // namespace
}  // namespace starsift
