/*
 * Exercises StarsiftFilter's operations by calling them directly, each test on its own
 * FilterFixture or StarsiftFilter so no state carries over between tests. The tests set values
 * through the filter's setters and read them back through Parameters(), Profile(), Measurement()
 * and the getters. Frames drawn by StarFrame go in through the fixture's Feed, ProcessFrame or
 * ProcessStreamFrame, so each expectation also pins down how a setting acts on the next frame.
 * Refusals are checked by return code (E_POINTER, E_INVALIDARG), and some tests also check that
 * stored values stay as they were.
 */
#include "starsift/filter/starsift_filter.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "filter_fixture.h"
#include "starsift/engine/diffraction_profile.h"
#include "starsift/engine/mode_flags.h"

namespace starsift {
namespace {

using filtertest::FilterFixture;
using filtertest::StarFrame;

TEST(StarsiftFilter, VersionAnswersOnlyTheGuard) {
    struct Case {
        int32_t guard;
        int32_t major;
        int32_t minor;
        int32_t build;
    };
    // Only the guard 78539 gets version 6.1.0. The neighbouring value, zero and the negated guard
    // still return S_OK, but with zeros; the outputs start at -1 so the zeros show that they were
    // written.
    const Case cases[] = {{78539, 6, 1, 0}, {78540, 0, 0, 0}, {0, 0, 0, 0}, {-78539, 0, 0, 0}};
    FilterFixture fixture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard);
        int32_t major = -1;
        int32_t minor = -1;
        int32_t build = -1;
        EXPECT_EQ(fixture.filter().GetVersion(c.guard, &major, &minor, &build), S_OK);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(build, c.build);
    }
}

TEST(StarsiftFilter, StackLengthIsClampedAndTheOtherValuesKept) {
    // The stack length is clamped to 1..60. Zero, negatives and INT_MIN become 1, and 61 and
    // INT_MAX become 60, while the other three arguments are stored as given.
    const std::pair<int32_t, int> cases[] = {{0, 1},   {-5, 1},  {1, 1},        {25, 25},
                                             {60, 60}, {61, 60}, {INT_MAX, 60}, {INT_MIN, 1}};
    FilterFixture fixture;
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(fixture.filter().SetStacking(given, 0.5f, 12, 29.97f), S_OK);
        const EngineParameters p = fixture.filter().Parameters();
        EXPECT_EQ(p.nFrames, stored);
        EXPECT_EQ(p.acceptFraction, 0.5f);
        EXPECT_EQ(p.starThresh, 12);
        EXPECT_EQ(p.frameRate, 29.97f);
    }
}

TEST(StarsiftFilter, DumpImageIsAOneShotRequestNeverStored) {
    FilterFixture fixture;
    StarsiftFilter& filter = fixture.filter();
    // As the expectations below show, bit 0x100 is the dump request: it is kept out of the stored
    // word (0x0C000000) and only marks a request as pending.
    ASSERT_EQ(filter.SetModeFlags(0x0C000100), S_OK);
    uint32_t flags = 0;
    ASSERT_EQ(filter.GetModeFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0x0C000000u);
    EXPECT_TRUE(filter.DumpRequestPending());

    // A second request before the next frame is the same request.
    ASSERT_EQ(filter.SetModeFlags(0x0C000100), S_OK);
    // A word without the bit leaves a pending request alone.
    ASSERT_EQ(filter.SetModeFlags(0x0C000000), S_OK);
    EXPECT_TRUE(filter.DumpRequestPending());

    // Feeding one frame consumes the request, and a second frame shows that it does not come back.
    const auto frame = StarFrame(640, 480, 200.0, 150.0, 1.5, 150);
    ASSERT_EQ(fixture.Feed(frame, 640, 480), S_OK);
    EXPECT_FALSE(filter.DumpRequestPending());
    ASSERT_EQ(filter.GetModeFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0x0C000000u);
    ASSERT_EQ(fixture.Feed(frame, 640, 480), S_OK);
    EXPECT_FALSE(filter.DumpRequestPending());
}

TEST(StarsiftFilter, ObserverTextsKeepAtMost127Characters) {
    FilterFixture fixture;
    const std::string longText(200, 'L');
    // A 127-character text is kept whole, one of 128 loses its last character, and one of 200 is
    // cut to 127. A null text is stored as empty.
    const std::string exact(127, 'E');
    const std::string oneOver(128, 'O');
    ASSERT_EQ(fixture.filter().SetObserverTexts(exact.c_str(), oneOver.c_str(), longText.c_str()),
              S_OK);
    EngineParameters p = fixture.filter().Parameters();
    EXPECT_EQ(p.userName, exact);
    EXPECT_EQ(p.scopeDesc, std::string(127, 'O'));
    EXPECT_EQ(p.location, std::string(127, 'L'));

    ASSERT_EQ(fixture.filter().SetObserverTexts("Ann", nullptr, ""), S_OK);
    p = fixture.filter().Parameters();
    EXPECT_EQ(p.userName, "Ann");
    EXPECT_EQ(p.scopeDesc, "");
    EXPECT_EQ(p.location, "");
}

TEST(StarsiftFilter, ContrastLevelIsStoredResetAndNullIsRefused) {
    FilterFixture fixture;
    StarsiftFilter& filter = fixture.filter();
    int8_t level = 5;
    ASSERT_EQ(filter.GetContrastLevel(&level), S_OK);
    EXPECT_EQ(level, 0);
    // The second argument, 1234, has no effect on the level read back.
    ASSERT_EQ(filter.SetContrastLevel(-127, 1234), S_OK);
    // A null output is refused, and the next read shows the stored level untouched.
    EXPECT_EQ(filter.GetContrastLevel(nullptr), E_POINTER);
    ASSERT_EQ(filter.GetContrastLevel(&level), S_OK);
    EXPECT_EQ(level, -127);
    ASSERT_EQ(filter.ResetContrastLevel(), S_OK);
    ASSERT_EQ(filter.GetContrastLevel(&level), S_OK);
    EXPECT_EQ(level, 0);
}

TEST(StarsiftFilter, NullOutArgumentsAreRefusedWithoutEffect) {
    FilterFixture fixture;
    StarsiftFilter& f = fixture.filter();
    float v = 0.0f;
    int32_t i = 0;
    // Each call passes one null output among valid ones; a single null is enough for E_POINTER.
    const std::pair<const char*, std::function<HRESULT()>> calls[] = {
        {"GetModeFlags", [&] { return f.GetModeFlags(nullptr); }},
        {"GetStar", [&] { return f.GetStar(&v, &v, &v, nullptr, &v); }},
        {"GetVersion", [&] { return f.GetVersion(VersionMagic, &i, nullptr, &i); }},
        {"GetStarQuality", [&] { return f.GetStarQuality(&v, &v, &v, &i, &v, nullptr, &v); }},
        {"GetLockPosition", [&] { return f.GetLockPosition(nullptr, &i); }},
        {"GetHotPixelCount", [&] { return f.GetHotPixelCount(nullptr); }},
        {"LoadHotPixels", [&] { return f.LoadHotPixels(nullptr); }},
        {"GetFrameCounter", [&] { return f.GetFrameCounter(nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), E_POINTER);
    }
}

TEST(StarsiftFilter, OpticsAndWavelengthRecomputeTheProfile) {
    FilterFixture fixture;
    StarsiftFilter& filter = fixture.filter();
    // The default profile comes from f/10, obstruction 0.3, pixel size 5.6 and wavelength 0.59.
    EXPECT_EQ(filter.Profile(), ComputeDiffractionProfile(10.0f, 0.3f, 5.6f, 0.59f));

    // The arguments are f-number, obstruction, pixel size, aperture and Airy FWHM. Only the first
    // three enter the profile, together with the stored wavelength; aperture and Airy FWHM are
    // only stored.
    ASSERT_EQ(filter.SetOptics(6.3f, 0.0f, 3.75f, 200.0f, 0.64f), S_OK);
    const EngineParameters p = filter.Parameters();
    EXPECT_EQ(p.fNumber, 6.3f);
    EXPECT_EQ(p.obstruction, 0.0f);
    EXPECT_EQ(p.pixelSize, 3.75f);
    EXPECT_EQ(p.aperture, 200.0f);
    EXPECT_EQ(p.airyFwhm, 0.64f);
    const DiffractionProfile optics = filter.Profile();
    EXPECT_EQ(optics, ComputeDiffractionProfile(6.3f, 0.0f, 3.75f, 0.59f));
    // The profile's first entry is 255.
    EXPECT_FLOAT_EQ(optics[0], 255.0f);

    // Changing only the wavelength recomputes the profile while the optics stay as they are.
    ASSERT_EQ(filter.SetWavelength(0.45f), S_OK);
    EXPECT_EQ(filter.Parameters().wavelength, 0.45f);
    EXPECT_EQ(filter.Profile(), ComputeDiffractionProfile(6.3f, 0.0f, 3.75f, 0.45f));
    EXPECT_NE(filter.Profile(), optics);
}

TEST(StarsiftFilter, StoredValuesOfTheSimpleSetters) {
    FilterFixture fixture;
    StarsiftFilter& f = fixture.filter();
    // Display limits outside 0..255 (-20 and 300) are stored unchanged.
    ASSERT_EQ(f.SetDisplayLow(-20), S_OK);
    ASSERT_EQ(f.SetDisplayHigh(300), S_OK);
    ASSERT_EQ(f.SetLockRadius(45), S_OK);
    ASSERT_EQ(f.SetGuideTarget(123, 77), S_OK);
    ASSERT_EQ(f.SetAxisAngles(0.25f, 1.75f), S_OK);
    ASSERT_EQ(f.SetSkyPosition(5.5f, -30.25f), S_OK);
    const EngineParameters p = f.Parameters();
    EXPECT_EQ(p.displayLow, -20);
    EXPECT_EQ(p.displayHigh, 300);
    EXPECT_EQ(p.lockRadius, 45);
    EXPECT_EQ(p.guideTargetX, 123);
    EXPECT_EQ(p.guideTargetY, 77);
    EXPECT_EQ(p.westAngle, 0.25f);
    EXPECT_EQ(p.northAngle, 1.75f);
    EXPECT_EQ(p.raHours, 5.5f);
    EXPECT_EQ(p.decDegrees, -30.25f);
}

TEST(StarsiftFilter, NegativeFrameSizeAllocatesItsAbsoluteValue) {
    FilterFixture fixture;
    StarsiftFilter& filter = fixture.filter();
    ASSERT_EQ(filter.SetFrameSize(320, 240), S_OK);
    // Negative sizes are stored as their absolute values, and a 640 x 480 frame then runs against
    // that size.
    ASSERT_EQ(filter.SetFrameSize(-640, -480), S_OK);
    EXPECT_EQ(filter.Parameters().width, 640);
    EXPECT_EQ(filter.Parameters().height, 480);
    EXPECT_EQ(fixture.Feed(StarFrame(640, 480, 300.0, 200.0, 1.5, 150), 640, 480), S_OK);
}

TEST(StarsiftFilter, AbsurdFrameSizesAreRefusedAndFramesStillRun) {
    // Zero, 100000 and -100000 are refused, and so is INT_MIN, whose absolute value does not fit
    // in an int. Each refusal leaves the earlier 200 x 160 in place.
    const std::pair<int32_t, int32_t> cases[] = {{0, 480},       {640, 0},      {100000, 100},
                                                 {100, -100000}, {INT_MIN, 10}, {10, INT_MIN}};
    FilterFixture fixture;
    StarsiftFilter& filter = fixture.filter();
    ASSERT_EQ(filter.SetFrameSize(200, 160), S_OK);
    for (const auto& [width, height] : cases) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        EXPECT_EQ(filter.SetFrameSize(width, height), E_INVALIDARG);
        EXPECT_EQ(filter.Parameters().width, 200);
        EXPECT_EQ(filter.Parameters().height, 160);
    }
    EXPECT_EQ(fixture.Feed(StarFrame(200, 160, 100.0, 80.0, 1.5, 150), 200, 160), S_OK);
}

TEST(StarsiftFilter, ReadersGetThePublishedFrame) {
    FilterFixture fixture;
    StarsiftFilter& filter = fixture.filter();
    // A stack of one makes the published measurement that of this frame alone, and CalcSeeing has
    // the quality fields computed.
    ASSERT_EQ(filter.SetStacking(1, 0.75f, 0, 10.0f), S_OK);
    ASSERT_EQ(filter.SetModeFlags(ModeFlags::CalcSeeing), S_OK);
    ASSERT_EQ(fixture.Feed(StarFrame(640, 480, 250.3, 180.6, 1.5, 160), 640, 480), S_OK);
    const FrameMeasurement m = filter.Measurement();

    float x = 0, y = 0, background = 0, fwhm = 0, intensity = 0;
    ASSERT_EQ(filter.GetStar(&x, &y, &background, &fwhm, &intensity), S_OK);
    // The centroid is expected within 0.2 pixel of the sub-pixel star position.
    EXPECT_NEAR(x, 250.3, 0.2);
    EXPECT_NEAR(y, 180.6, 0.2);
    EXPECT_EQ(background, m.bkgnd);
    EXPECT_EQ(fwhm, m.fwhm);
    EXPECT_EQ(intensity, m.intens);

    float seeing = 0, total = 0, gauss = 0, snr = 0, deviation = 0;
    int32_t saturated = -1, signalPixels = -1;
    ASSERT_EQ(
        filter.GetStarQuality(&seeing, &total, &gauss, &saturated, &snr, &signalPixels, &deviation),
        S_OK);
    EXPECT_EQ(seeing, m.seeing);
    EXPECT_EQ(total, m.totIntens);
    EXPECT_EQ(gauss, m.gaussFwhm);
    // The peak of 160 is below 255, so no pixel saturates.
    EXPECT_EQ(saturated, 0);
    EXPECT_EQ(snr, m.snr);
    EXPECT_EQ(signalPixels, m.nSignalPixels);
    EXPECT_EQ(deviation, m.backgroundSd);

    int32_t frames = 0;
    ASSERT_EQ(filter.GetFrameCounter(&frames), S_OK);
    EXPECT_EQ(frames, 1);
}

// The Fit stacking choice travels in the mode word: its box search prefers a faint wide star to
// two bright adjacent pixels, which the plain search takes.
TEST(StarsiftFilter, FitStackingChoiceReachesTheEngine) {
    // The true star is faint (peak 30, width 2.0) at (250.3, 180.6). The two 200-valued pixels sit
    // side by side at (400, 100) and (401, 100), so the plain search centres halfway between them,
    // at 400.5, while the fit search finds the wide star within 0.05 pixel.
    std::vector<uint8_t> frame = StarFrame(640, 480, 250.3, 180.6, 2.0, 30);
    frame[100 * 640 + 400] = 200;
    frame[100 * 640 + 401] = 200;
    for (const bool fit : {false, true}) {
        SCOPED_TRACE(fit ? "fit" : "centroid");
        FilterFixture fixture;
        StarsiftFilter& filter = fixture.filter();
        // WithStackingChoice writes the choice into the mode word, and StackingChoiceOf reads it
        // back from the stored flags.
        const uint32_t flags = fit ? WithStackingChoice(0, kFitStackMode) : 0u;
        ASSERT_EQ(filter.SetStacking(1, 0.75f, 20, 10.0f), S_OK);
        ASSERT_EQ(filter.SetModeFlags(flags), S_OK);
        uint32_t stored = 0;
        ASSERT_EQ(filter.GetModeFlags(&stored), S_OK);
        EXPECT_EQ(StackingChoiceOf(stored), fit ? kFitStackMode : 0);
        ASSERT_EQ(fixture.Feed(frame, 640, 480), S_OK);
        float x = 0, y = 0, background = 0, fwhm = 0, intensity = 0;
        ASSERT_EQ(filter.GetStar(&x, &y, &background, &fwhm, &intensity), S_OK);
        EXPECT_NEAR(x, fit ? 250.3 : 400.5, fit ? 0.05 : 1.0);
        EXPECT_NEAR(y, fit ? 180.6 : 100.0, fit ? 0.05 : 1.0);
    }
}

TEST(StarsiftFilter, LockPositionHoldsForOneStackThenFollowsTheStar) {
    FilterFixture fixture;
    StarsiftFilter& filter = fixture.filter();
    // With a stack of 15, the lock set at (100, 80) holds through 15 frames. On the 16th frame it
    // moves to the star, truncated rather than rounded: 150.2 becomes 150 and 120.7 becomes 120.
    ASSERT_EQ(filter.SetStacking(15, 0.75f, 0, 10.0f), S_OK);
    const auto frame = StarFrame(640, 480, 150.2, 120.7, 1.5, 150);
    ASSERT_EQ(filter.SetLockPosition(100, 80), S_OK);
    int32_t x = 0;
    int32_t y = 0;
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(fixture.Feed(frame, 640, 480), S_OK);
        ASSERT_EQ(filter.GetLockPosition(&x, &y), S_OK);
        EXPECT_EQ(x, 100) << "frame " << i;
        EXPECT_EQ(y, 80) << "frame " << i;
    }
    ASSERT_EQ(fixture.Feed(frame, 640, 480), S_OK);
    ASSERT_EQ(filter.GetLockPosition(&x, &y), S_OK);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 120);
}

TEST(StarsiftFilter, HotPixelsAreFoundSavedAndLoadedAgain) {
    filtertest::TempFolder folder;
    // The dark frame is level 20 with three pixels at 250, each stored at index y * 200 + x.
    std::vector<uint8_t> dark(200 * 160, 20);
    const int hot[][2] = {{10, 5}, {150, 40}, {77, 120}};
    for (const auto& p : hot) {
        dark[static_cast<size_t>(p[1] * 200 + p[0])] = 250;
    }
    {
        StarsiftFilter filter(filtertest::TestEnvironment(folder.path()));
        ASSERT_EQ(filter.SetFrameSize(200, 160), S_OK);
        InputFrame input{dark.data(), dark.size(), 200, 160, 0, PixelFormat::Gray8, {}};
        std::vector<uint8_t> out(200 * 160 * 4);
        OutputFrame output{out.data(), out.size(), {}};
        // One dark frame is processed before the search, and FindHotPixels(5.0) then finds exactly
        // the three planted pixels.
        ASSERT_EQ(filter.ProcessFrame(input, output), S_OK);
        ASSERT_EQ(filter.FindHotPixels(5.0f), S_OK);
        int32_t count = 0;
        ASSERT_EQ(filter.GetHotPixelCount(&count), S_OK);
        EXPECT_EQ(count, 3);
    }
    // By the time the first filter is destroyed, the list file exists under the environment's
    // documents folder.
    EXPECT_TRUE(
        std::filesystem::exists(folder.path() / "documents" / "Corvale" / "QVHotPixels.txt"));

    // A new filter object reads the list back whenever it allocates its images for a frame
    // size; the entries of a 200-pixel-wide frame do not fit its first 640 x 480 images.
    StarsiftFilter filter(filtertest::TestEnvironment(folder.path()));
    // A new filter starts at 640 x 480, so none of the saved 200-wide entries apply yet.
    int32_t count = -1;
    ASSERT_EQ(filter.GetHotPixelCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(filter.SetFrameSize(200, 160), S_OK);
    ASSERT_EQ(filter.GetHotPixelCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(filter.LoadHotPixels(&count), S_OK);
    EXPECT_EQ(count, 3);
}

TEST(StarsiftFilter, StreamFramesOfAnotherSizeReplaceTheFrameSize) {
    FilterFixture fixture;
    StarsiftFilter& filter = fixture.filter();
    // The input is configured as 200 x 160 and the frame size then set to 640 x 480, so incoming
    // frames no longer match the stored size.
    ASSERT_EQ(filter.ConfigureInput(PixelFormat::Gray8, 200, 160), S_OK);
    ASSERT_EQ(filter.SetStacking(1, 0.75f, 0, 10.0f), S_OK);
    ASSERT_EQ(filter.SetFrameSize(640, 480), S_OK);

    const auto frame = StarFrame(200, 160, 90.4, 70.3, 1.5, 150);
    InputFrame input{frame.data(), frame.size(), 200, 160, 0, PixelFormat::Gray8, {}};
    std::vector<uint8_t> out(200 * 160 * 4);
    OutputFrame output{out.data(), out.size(), {}};
    // A plain frame of the wrong size is refused ...
    EXPECT_EQ(filter.ProcessFrame(input, output), E_INVALIDARG);
    // ... a stream frame brings its size along.
    FrameMeasurement published;
    ASSERT_EQ(filter.ProcessStreamFrame(input, output, &published), S_OK);
    EXPECT_EQ(filter.Parameters().width, 200);
    EXPECT_EQ(filter.Parameters().height, 160);
    EXPECT_NEAR(published.x, 90.4, 0.2);
    // The refused ProcessFrame call is not counted, so this is frame 1.
    EXPECT_EQ(published.frameCounter, 1);
}

TEST(StarsiftFilter, ConfigureInputRefusesSizesTheEngineRefuses) {
    FilterFixture fixture;
    // Widths of 0 and 20000 are refused, and the width keeps its default of 640.
    EXPECT_EQ(fixture.filter().ConfigureInput(PixelFormat::Yuy2, 0, 480), E_INVALIDARG);
    EXPECT_EQ(fixture.filter().ConfigureInput(PixelFormat::Yuy2, 20000, 480), E_INVALIDARG);
    EXPECT_EQ(fixture.filter().Parameters().width, 640);
    EXPECT_EQ(fixture.filter().ConfigureInput(PixelFormat::Yuy2, 320, 240), S_OK);
    EXPECT_EQ(fixture.filter().Parameters().width, 320);
}

}  // namespace
}  // namespace starsift
