/*
 * Checks the setup calculations: optical values derived from SetupData, what Calculate resets and
 * hands to an attached mount, loading a setup's guide position, and the exchange of guide rates
 * and declination with a scripted FakeMount. Most tests use SetupFixture's model, log, prompt and
 * working directory. Texts strips time stamps so log lines can be compared exactly, and
 * ExchangeGuideRates runs through parameterised cases that each script the mount and list the
 * expected log, the resulting rates, the declination and whether a warning appears.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "corvale/setup/calculate.h"
#include "corvale/setup/derived_values.h"
#include "corvale/setup/exchange_guide_rates.h"
#include "corvale/setup/guide_rate_units.h"
#include "tests/corvale/setup/fake_mount.h"
#include "tests/corvale/setup/setup_fixture.h"

namespace corvale {
namespace {

using test::FakeMount;

// The log texts without their time stamps.
std::vector<std::string> Texts(const std::vector<std::string>& lines) {
    // Only the text after the first " : " is kept; a line without one is kept whole, so "t : Doing
    // calculate" becomes "Doing calculate".
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        const std::size_t colon = line.find(" : ");
        texts.push_back(colon == std::string::npos ? line : line.substr(colon + 3));
    }
    return texts;
}

// A 200 mm aperture at f/10 gives a 2000 mm focal length; with 3.75 µm pixels the expected scale,
// 206.265 × 3.75 / 2000 = 0.386747 arc-sec per pixel, fits the plate-scale formula.
SetupData WorkedExample() {
    SetupData s;
    s.Aperture = 200;
    s.FNum = 10;
    s.Barlow = 1;
    s.CalFactor = 1;
    s.PixSize = 3.75f;
    s.SecObs = 0;
    s.CameraWidth = 1000;
    return s;
}

TEST(DerivedValues, WorkedExample) {
    // The third argument is 550 throughout these tests; the AiryFwhm test shows that doubling it
    // doubles the width.
    const DerivedValues d = ComputeDerivedValues(WorkedExample(), 550);
    EXPECT_DOUBLE_EQ(d.CalibratedFNumber, 10);
    EXPECT_DOUBLE_EQ(d.CalibratedFocalLength, 2000);
    EXPECT_NEAR(d.ArcSecPerPixel, 0.38675, 5e-6);
    EXPECT_NEAR(d.PixelsPerArcSec, 2.586, 5e-4);
    EXPECT_NEAR(d.FieldWidthArcMin, 1000 * 0.386746 / 60, 1e-5);
    EXPECT_NEAR(d.AiryFwhm, 0.584, 1e-9);  // the search stops at step 292
    // DitherRadius 10: 10 * 0.5 / 0.38675 pixels.
    EXPECT_NEAR(d.DitherSigma, 12.928, 1e-3);
    // 2 × 12.928 gives about 25.86 pixels.
    EXPECT_FLOAT_EQ(d.DitherMaxRadius, 2 * d.DitherSigma);
}

TEST(DerivedValues, DitherSpreadLimits) {
    SetupData small = WorkedExample();
    small.DitherRadius = 1;  // 1.29 pixels: raised to 3
    EXPECT_FLOAT_EQ(ComputeDerivedValues(small, 550).DitherSigma, 3);

    SetupData noPixels = WorkedExample();
    noPixels.PixSize = 0;  // no image scale: the radius is taken as pixels
    noPixels.DitherRadius = 10;
    // 10 × 0.5 gives a sigma of 5 pixels and a maximum of 10.
    EXPECT_FLOAT_EQ(ComputeDerivedValues(noPixels, 550).DitherSigma, 5);
    EXPECT_FLOAT_EQ(ComputeDerivedValues(noPixels, 550).DitherMaxRadius, 10);

    SetupData huge = WorkedExample();
    // The radius divided by the image scale would overflow a float here; sigma must still come out
    // finite.
    huge.DitherRadius = 3e38f;
    huge.PixSize = 1e-9f;
    EXPECT_TRUE(std::isfinite(ComputeDerivedValues(huge, 550).DitherSigma));
}

TEST(DerivedValues, AiryFwhm) {
    // With no obstruction this is the reference that the other calls are compared with.
    const double open = AiryFwhmArcSec(200, 0, 550);
    EXPECT_LT(AiryFwhmArcSec(200, 34, 550), open);              // obstruction narrows the core
    // Halving the aperture or doubling the third argument is matched within 0.004 arc-sec rather
    // than exactly.
    EXPECT_NEAR(AiryFwhmArcSec(100, 0, 550), 2 * open, 0.004);  // half the aperture
    EXPECT_NEAR(AiryFwhmArcSec(200, 0, 1100), 2 * open, 0.004);
    // Degenerate optics never stop the search: its end, without running it.
    EXPECT_DOUBLE_EQ(AiryFwhmArcSec(0, 0, 550), 200);
    EXPECT_DOUBLE_EQ(AiryFwhmArcSec(200, 0, 0), 200);
    // A NaN aperture gives the same result as a zero one.
    EXPECT_DOUBLE_EQ(AiryFwhmArcSec(NAN, 0, 550), 200);
}

class CalculateTest : public test::SetupFixture {};

// Calculate forces AdvancedView on, GuideMode to 1 and FramesPerSecond to 60 whatever they held,
// and moves to OutputDir. The expected log lists the path as a line of its own, and no prompt is
// shown.
TEST_F(CalculateTest, ResetsModeFieldsAndMovesToTheOutputDirectory) {
    std::filesystem::create_directories(temp / "out");
    SetupData& d = model.Data();
    d.AdvancedView = false;
    d.GuideMode = 3;
    d.FramesPerSecond = 10;
    d.OutputDir = temp / "out";
    model.Calculate();
    EXPECT_TRUE(d.AdvancedView);
    EXPECT_EQ(d.GuideMode, 1);
    EXPECT_FLOAT_EQ(d.FramesPerSecond, 60);
    EXPECT_EQ(workingDirectory.Current(), temp / "out");
    EXPECT_EQ(
        Texts(LogLines()),
        (std::vector<std::string>{
            "Doing calculate", "Setting current directory in calculate to outputdir:", temp / "out",
            "DirSet", "scopesetup calculate currentdir is now " + (temp / "out"),
            "Finished Calculate"}));
    EXPECT_TRUE(prompt.Entries().empty());
}

// The mount gets one settings record even though it reports itself invalid. MinMove equal to
// MaxMove raises the warning, and the second Calculate with 30 shows none.
TEST_F(CalculateTest, HandsTheMountItsSettingsAndWarnsAboutMoveLimits) {
    FakeMount mount;
    mount.valid = false;
    model.AttachMount(&mount);
    SetupData& d = model.Data();
    d = WorkedExample();
    d.NSReversed = true;
    d.BlockSCorr = true;
    d.MinMove = 900;
    d.MaxMove = 900;
    // The EW block comes from the session state rather than from SetupData, yet it still reaches
    // the mount as BlockEW.
    model.Session().BlockEWCorr = true;
    model.Calculate();
    ASSERT_EQ(mount.applied.size(), 1u);
    const MountSettings& m = mount.applied[0];
    EXPECT_TRUE(m.NSReversed);
    EXPECT_FALSE(m.EWReversed);
    EXPECT_TRUE(m.BlockS);
    EXPECT_FALSE(m.BlockN);
    EXPECT_TRUE(m.BlockEW);
    // 20 is the declination the exchange cases also keep when the mount gives none.
    EXPECT_FLOAT_EQ(m.Declination, 20);
    EXPECT_FLOAT_EQ(m.DitherSigma, model.Derived().DitherSigma);
    EXPECT_FLOAT_EQ(m.DitherMaxRadius, model.Derived().DitherMaxRadius);
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{
                                  "MinMove should be much less than MaxMove.  Please change."});

    prompt.Clear();
    d.MinMove = 30;
    model.Calculate();
    EXPECT_TRUE(prompt.Entries().empty());
}

TEST_F(CalculateTest, LoadSetsTheGuidePositionOnTheMount) {
    FakeMount mount;
    model.AttachMount(&mount);
    // hand_written.qv holds the guide position, which must reach the mount exactly once, as (320,
    // 240).
    ASSERT_TRUE(model.LoadSetup(test::DataFile("hand_written.qv")));
    ASSERT_EQ(mount.guidePositions.size(), 1u);
    EXPECT_EQ(mount.guidePositions[0], (std::pair<float, float>{320, 240}));
}

// name titles the generated test; arrange scripts the fake mount; log is the expected text lines;
// the rates and declination are the setup's values afterwards; warned says whether the rate
// warning appears.
struct ExchangeCase {
    std::string name;
    std::function<void(FakeMount&)> arrange;
    std::vector<std::string> log;
    float raRate;
    float decRate;
    float declination;
    bool warned;
};

class ExchangeGuideRatesTest : public test::SetupFixture,
                               public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeGuideRatesTest, Exchange) {
    // Every case starts from rates of 0.9 and 0.75, so the expected values show what the exchange
    // changed.
    const ExchangeCase& c = GetParam();
    FakeMount mount;
    c.arrange(mount);
    SetupData setup;
    setup.RARate = 0.9f;
    setup.DecRate = 0.75f;
    ExchangeGuideRates(mount, setup, log, prompt);
    EXPECT_EQ(Texts(LogLines()), c.log);
    EXPECT_NEAR(setup.RARate, c.raRate, 1e-5);
    EXPECT_NEAR(setup.DecRate, c.decRate, 1e-5);
    EXPECT_FLOAT_EQ(setup.Declination, c.declination);
    EXPECT_EQ(!prompt.Entries().empty(), c.warned);
    if (c.warned) {
        EXPECT_EQ(prompt.Texts()[0],
                  "ASCOM guide rates are near zero or above 5.  Make sure initial guide rates "
                  "in setup dialog are correct.  Setting them to 0.5");
    }
}

// Log lines that several cases share.
const std::string kValidConnected = "Calculate: GuideByASCOM ASCOMTelescopeValid IsConnected";
const std::string kWillTry = "CanSetGuideRates: will try to set to 0.900000 0.750000";
const std::string kCatch = "Catch error setting ASCOM guide set rates";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeGuideRatesTest,
    ::testing::Values(
        ExchangeCase{
            "NoDriver",
            [](FakeMount& m) { m.valid = false; },
            {"Check failed", "Calculate: GuideByASCOM ASCOMTelescopeNotValid", "Check connected",
             "CalcASCOMNotConn so can't do dec and guide rate read", "Finished Calculate"},
            0.9f,
            0.75f,
            20,
            false},
        ExchangeCase{"NotConnected",
                     [](FakeMount& m) { m.connected = false; },
                     {"Check failed", "Calculate: GuideByASCOM ASCOMTelescopeValid IsNotConnected",
                      "Check connected", "CalcASCOMNotConn so can't do dec and guide rate read",
                      "Finished Calculate"},
                     0.9f,
                     0.75f,
                     20,
                     false},
        // The mount keeps 1.2 times what it is given; a declination of 0 is not taken.
        ExchangeCase{"RatesWrittenAndReadBack",
                     [](FakeMount& m) { m.rateScale = -1.2; },
                     {kValidConnected, kWillTry, "CanSetGuideRates: new rates 1.080000 0.900000",
                      "Check connected", "Is Connected", "ASCOM Dec. read as 20.000000",
                      "Guide rates currently 1.080000 0.900000", "Finished Calculate"},
                     1.08f,
                     0.9f,
                     20,
                     false},
        ExchangeCase{"CannotSetRates",
                     [](FakeMount& m) {
                         // The rates stay as in the setup, but the declination the mount reports,
                         // 35.5, replaces 20.
                         m.canSetGuideRates = false;
                         m.declination = 35.5;
                     },
                     {kValidConnected, "Cannot set guide rates in ASCOM so leaving unchanged",
                      "Check connected", "Is Connected", "ASCOM Dec. read as 35.500000",
                      "Guide rates currently 0.900000 0.750000", "Finished Calculate"},
                     0.9f,
                     0.75f,
                     35.5f,
                     false},
        ExchangeCase{"CanSetQueryFails",
                     [](FakeMount& m) {
                         // Neither query answers: both failures are logged as caught, and the
                         // setup's rates and declination of 20 stand.
                         m.canSetGuideRates = std::nullopt;
                         m.declination = std::nullopt;
                     },
                     {kValidConnected, kCatch, "Check connected", "Is Connected",
                      "Catch in ASCOM dec read", "ASCOM Dec. read as 20.000000",
                      "Guide rates currently 0.900000 0.750000", "Finished Calculate"},
                     0.9f,
                     0.75f,
                     20,
                     false},
        ExchangeCase{"ReadBackFailsKeepsSetupRates",
                     [](FakeMount& m) { m.failRateReads = true; },
                     {kValidConnected, kWillTry, kCatch, "Check connected", "Is Connected",
                      "ASCOM Dec. read as 20.000000", "Guide rates currently 0.900000 0.750000",
                      "Finished Calculate"},
                     0.9f,
                     0.75f,
                     20,
                     false},
        ExchangeCase{"RatesNearZeroAreReset",
                     [](FakeMount& m) { m.rateScale = 0.02; },
                     {kValidConnected, kWillTry, "CanSetGuideRates: new rates 0.018000 0.015000",
                      "Check connected", "Is Connected", "ASCOM Dec. read as 20.000000",
                      "Guide rates currently 0.018000 0.015000", "Finished Calculate"},
                     0.5f,
                     0.5f,
                     20,
                     true},
        ExchangeCase{"NonFiniteDeclinationIsIgnored",
                     [](FakeMount& m) {
                         // A NaN declination is logged like a failed read and 20 is kept. Rates
                         // are never written, because the mount says it cannot set them.
                         m.canSetGuideRates = false;
                         m.failRateWrites = true;
                         m.declination = NAN;
                     },
                     {kValidConnected, "Cannot set guide rates in ASCOM so leaving unchanged",
                      "Check connected", "Is Connected", "Catch in ASCOM dec read",
                      "ASCOM Dec. read as 20.000000", "Guide rates currently 0.900000 0.750000",
                      "Finished Calculate"},
                     0.9f,
                     0.75f,
                     20,
                     false}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });

TEST_F(CalculateTest, RatesAreWrittenInDegreesPerSecond) {
    FakeMount mount;
    // Written rates are setup rates times the sidereal rate in degrees per second, about
    // 0.0041781. The read-back rates (0.018, 0.015) fall near zero, so both are reset to 0.5 and
    // written again, four writes in all.
    mount.rateScale = 0.02;  // comes back near zero: reset to 0.5 and written again
    SetupData setup;
    setup.RARate = 0.9f;
    setup.DecRate = 0.75f;
    ExchangeGuideRates(mount, setup, log, prompt);
    ASSERT_EQ(mount.writes.size(), 4u);
    EXPECT_EQ(mount.writes[0].first, "RA");
    EXPECT_NEAR(mount.writes[0].second, 0.9 * 0.004178074163137548, 1e-9);
    EXPECT_NEAR(mount.writes[1].second, 0.75 * 0.004178074163137548, 1e-9);
    EXPECT_NEAR(mount.writes[2].second, 0.5 * kSiderealDegreesPerSecond, 1e-12);
    EXPECT_NEAR(mount.writes[3].second, 0.5 * kSiderealDegreesPerSecond, 1e-12);
    // A negative rate read back is taken by its magnitude, which is how the -1.2 scale in the
    // exchange cases gives positive 1.08 and 0.9.
    EXPECT_NEAR(GuideRateFromDegreesPerSecond(-0.004178074163137548), 1.0, 1e-12);
}

// An RA rate of 7 is out of range, so both rates become 0.5. The mount cannot set rates and its
// writes fail, so the failed write is logged.
TEST_F(CalculateTest, ConnectedResetWriteFailureIsLogged) {
    FakeMount mount;
    mount.canSetGuideRates = false;
    mount.failRateWrites = true;
    SetupData setup;
    setup.RARate = 7;
    ExchangeGuideRates(mount, setup, log, prompt);
    EXPECT_TRUE(Logged("Could not set ASCOM guide rates"));
    EXPECT_FLOAT_EQ(setup.RARate, 0.5f);
    EXPECT_FLOAT_EQ(setup.DecRate, 0.5f);
}

}  // namespace
}  // namespace corvale
