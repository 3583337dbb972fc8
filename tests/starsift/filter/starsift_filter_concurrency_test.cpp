// Operations from one thread while frames flow on another. Built a second time with
// ThreadSanitizer, which reports any access to engine memory that the filter lock does not order.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "filter_fixture.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/filter/starsift_filter.h"

namespace starsift {
namespace {

// Two hundred frames of 200 x 160 are enough for the operation loop to overlap the stream many
// times.
constexpr int kWidth = 200;
constexpr int kHeight = 160;
constexpr int kFrames = 200;

// Two stars that differ in place and background, so that a mix of two frames' values shows.
struct Scene {
    double x;
    double y;
    int background;
    std::vector<uint8_t> gray;
};

// Star width is fixed at 1.5 for both scenes; only position, background and peak vary.
Scene MakeScene(double x, double y, int background, double peak) {
    return {x, y, background, filtertest::StarFrame(kWidth, kHeight, x, y, 1.5, peak, background)};
}

enum class Match { None, NoStar, A, B };

// A reading of (-1, -1) means no star. Otherwise the reading must lie within one pixel of a
// scene's star on both axes, and its background must fall on that scene's side of the midpoint
// between the two backgrounds. With backgrounds 20 and 70 the midpoint is 45, so (60.5, 50.4) with
// background 22 gives A, while the same position with background 68 gives None: one scene's
// position paired with the other scene's background.
Match Classify(float x, float y, float background, const Scene& a, const Scene& b) {
    if (x == -1.0f && y == -1.0f) {
        return Match::NoStar;
    }
    const float middle = static_cast<float>(a.background + b.background) / 2.0f;
    const auto near = [&](const Scene& s) {
        const bool lowBackground = background < middle;
        return std::fabs(x - s.x) < 1.0 && std::fabs(y - s.y) < 1.0 &&
               lowBackground == (static_cast<float>(s.background) < middle);
    };
    if (near(a)) {
        return Match::A;
    }
    return near(b) ? Match::B : Match::None;
}

// Every operation once, with values that keep each frame's stack to that frame alone.
void CallEveryOperation(StarsiftFilter& filter, int round) {
    // Every fiftieth round also asks for a one-shot image dump, so dumps are requested while
    // frames are running.
    filter.SetModeFlags(ModeFlags::CleanView | (round % 50 == 0 ? ModeFlags::DumpImage : 0u));
    uint32_t flags = 0;
    filter.GetModeFlags(&flags);
    int8_t level = 0;
    filter.SetContrastLevel(static_cast<int8_t>(round % 100), 0);
    filter.GetContrastLevel(&level);
    filter.ResetContrastLevel();
    filter.SetDisplayLow(round % 10);
    filter.SetDisplayHigh(256 - round % 10);
    filter.SetOptics(8.0f + static_cast<float>(round % 3), 0.3f, 5.6f, 200.0f, 0.7f);
    filter.SetWavelength(0.5f + 0.01f * static_cast<float>(round % 5));
    filter.SetStacking(1, 0.75f, 0, 25.0f);
    filter.SetObserverTexts("Observer", "Scope", std::string(200, 'x').c_str());
    filter.SetLockRadius(30);
    // The guide target wraps within the frame's width and height.
    filter.SetGuideTarget(round % kWidth, round % kHeight);
    filter.SetAxisAngles(0.1f, 1.6f);
    filter.SetSkyPosition(1.0f, 2.0f);
    int32_t major = 0, minor = 0, build = 0;
    filter.GetVersion(VersionMagic, &major, &minor, &build);
    int32_t x = 0, y = 0, count = 0;
    filter.GetLockPosition(&x, &y);
    filter.GetHotPixelCount(&count);
    float seeing = 0, total = 0, gauss = 0, snr = 0, deviation = 0;
    int32_t saturated = 0, pixels = 0;
    filter.GetStarQuality(&seeing, &total, &gauss, &saturated, &snr, &pixels, &deviation);
    if (round % 25 == 0) {
        filter.FindHotPixels(5.0f);
        filter.LoadHotPixels(&count);
    }
    if (round % 40 == 0) {
        // Round 120 meets both this and the next condition; the 320 x 240 call comes second, so it
        // is the size left after that round.
        filter.SetFrameSize(kWidth, kHeight);
    }
    if (round % 60 == 0) {
        filter.SetFrameSize(320, 240);  // the stream's next frame brings its own size back
    }
    if (round % 30 == 0) {
        filter.SetLockPosition(kWidth / 2, kHeight / 2);
    }
}

// Frames and operations overlap on two threads; no frame may be refused, and no reading may mix
// values from two different frames.
TEST(StarsiftFilterConcurrency, OperationsWhileFramesFlowSeeWholeFrames) {
    filtertest::TempFolder folder;
    StarsiftFilter filter(filtertest::TestEnvironment(folder.path()));
    ASSERT_EQ(filter.ConfigureInput(PixelFormat::Gray8, kWidth, kHeight), S_OK);
    ASSERT_EQ(filter.SetStacking(1, 0.75f, 0, 25.0f), S_OK);
    // With both peaks at 150, only the position and background tell the scenes apart.
    const Scene a = MakeScene(60.3, 50.6, 20, 150);
    const Scene b = MakeScene(140.7, 110.2, 70, 150);

    // Only the stream thread writes refused and mismatched, and they are read after join(), so
    // join() orders those accesses; done is atomic because the main loop polls it while the stream
    // runs.
    std::atomic<bool> done{false};
    int refused = 0;
    int mismatched = 0;
    std::thread stream([&] {
        // Four output bytes per pixel.
        std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
        for (int i = 0; i < kFrames; ++i) {
            // Even frames show scene a and odd frames scene b, so every published measurement can
            // be checked against the frame that was fed.
            const Scene& scene = i % 2 == 0 ? a : b;
            InputFrame input{
                scene.gray.data(), scene.gray.size(), kWidth, kHeight, 0, PixelFormat::Gray8, {}};
            OutputFrame output{out.data(), out.size(), {}};
            FrameMeasurement published;
            if (filter.ProcessStreamFrame(input, output, &published) != S_OK) {
                ++refused;
                continue;
            }
            const Match match = Classify(published.x, published.y, published.bkgnd, a, b);
            // A missing star is accepted, but any star that is found must belong to the frame just
            // fed.
            if (match != Match::NoStar && match != (i % 2 == 0 ? Match::A : Match::B)) {
                ++mismatched;
            }
        }
        done = true;
    });

    int mixed = 0;
    int32_t lastCounter = 0;
    int backwards = 0;
    // At least 100 rounds run even if the stream ends first, so every round-dependent branch in
    // CallEveryOperation (multiples of 25, 30, 40, 50 and 60) is reached at least once.
    for (int round = 0; !done || round < 100; ++round) {
        CallEveryOperation(filter, round);
        float x = 0, y = 0, background = 0, fwhm = 0, intensity = 0;
        // GetStar reads the last published values while frames may be arriving; any None here
        // means position and background came from different frames.
        filter.GetStar(&x, &y, &background, &fwhm, &intensity);
        const Match match = Classify(x, y, background, a, b);
        mixed += match == Match::None ? 1 : 0;
        int32_t counter = 0;
        filter.GetFrameCounter(&counter);
        // The frame counter must only ever rise between reads.
        backwards += counter < lastCounter ? 1 : 0;
        lastCounter = counter;
    }
    stream.join();

    EXPECT_EQ(refused, 0);
    EXPECT_EQ(mismatched, 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(backwards, 0);
    int32_t frames = 0;
    ASSERT_EQ(filter.GetFrameCounter(&frames), S_OK);
    // Every frame counts once, so the frame-size changes made during the run must not reset the
    // counter.
    EXPECT_EQ(frames, kFrames);
}

}  // namespace
}  // namespace starsift
