/*
 * Drives StarEngine end to end through EngineFixture, which feeds synthetic gray frames and
 * exposes the engine, its parameters and the output buffer. Each test builds its own fixture under
 * its own name, so no engine state carries from one test to the next. Parameters are set on the
 * engine before a frame is fed, and then the published FrameMeasurement, the lock position, the
 * ring position or the parameter bits are checked. The tests cover stacking and hold, buffer and
 * frame-size validation, and sample-property pass-through. They also cover the occultation log,
 * seeing, dump requests and simulation.
 */
#include "starsift/engine/star_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "starsift/engine/mode_flags.h"
#include "test_frames.h"

namespace starsift {
namespace {

using testing::EngineFixture;
using testing::GaussianStarFrame;
using testing::UniformFrame;

// With a one-frame stack, the first frame alone decides the measurement. The lock jumps straight
// to the star's whole-pixel position, and the frame counter reads 1.
TEST(StarEngine, FirstFramePublishesTheStarAndMovesTheLock) {
    EngineFixture fixture("first");
    fixture.engine().parameters().nFrames = 1;
    ASSERT_EQ(fixture.Feed(GaussianStarFrame(640, 480, 100.3, 50.6, 1.5, 180)), S_OK);
    const FrameMeasurement& m = fixture.engine().measurement();
    EXPECT_NEAR(m.x, 100.3, 0.2);
    EXPECT_NEAR(m.y, 50.6, 0.2);
    EXPECT_EQ(fixture.engine().parameters().lockX, 100);
    EXPECT_EQ(fixture.engine().parameters().lockY, 50);
    EXPECT_EQ(m.frameCounter, 1);
}

TEST(StarEngine, PositionAndWidthAreAccurateAtSubPixelOffsets) {
    struct Case {
        double x;
        double y;
        double sigma;
    };
    // The cases mix whole, half and arbitrary fractions and widths from 1.2 to 2.5, so that no
    // single rounding case passes by luck.
    const Case cases[] = {{320.0, 240.0, 1.2},
                          {200.25, 130.75, 1.5},
                          {411.5, 301.1, 2.0},
                          {50.9, 420.4, 2.5},
                          {600.33, 60.66, 1.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "star at " << c.x << ", " << c.y);
        EngineFixture fixture("accuracy");
        fixture.engine().parameters().nFrames = 1;
        // Three standard deviations keep the noise out of the centroid box.
        fixture.engine().parameters().starThresh = 12;
        ASSERT_EQ(fixture.Feed(GaussianStarFrame(640, 480, c.x, c.y, c.sigma, 150, 20, 3)), S_OK);
        const FrameMeasurement& m = fixture.engine().measurement();
        EXPECT_NEAR(m.x, c.x, 0.05);
        EXPECT_NEAR(m.y, c.y, 0.05);
        // 2.3548 converts a Gaussian sigma to its full width at half maximum. For example, sigma
        // 1.5 gives 3.53 pixels, which must be matched within 15 %.
        const double renderedFwhm = 2.3548 * c.sigma;
        EXPECT_NEAR(m.fwhm, renderedFwhm, 0.15 * renderedFwhm);
        // gaussFwhm is expected on a scale five times the pixel scale, so it is divided by 5
        // before it is compared, with a looser 20 % tolerance.
        EXPECT_NEAR(m.gaussFwhm / 5.0, renderedFwhm, 0.2 * renderedFwhm);
        EXPECT_EQ(m.saturated, 0);
        // The sigma of 1.2 case is the narrowest star, and it must still clear an SNR of 10
        // without any pixel saturating.
        EXPECT_GT(m.snr, 10.0f);
    }
}

TEST(StarEngine, PositionHasNoSawtoothAcrossTheFifthPixelGrid) {
    // Stars stepping by 0.05 pixel cross every rounding boundary of the 5x cut-out; the
    // published position must follow them smoothly.
    for (int step = 0; step < 20; ++step) {
        // Twenty steps move x from 250.00 to 250.95 and y from 180.00 to 180.57. The 0.03
        // tolerance is smaller than a fifth of a pixel, so a jump at each boundary would fail.
        const double x = 250.0 + 0.05 * step;
        const double y = 180.0 + 0.03 * step;
        EngineFixture fixture("sawtooth");
        fixture.engine().parameters().nFrames = 1;
        fixture.engine().parameters().starThresh = 12;
        ASSERT_EQ(fixture.Feed(GaussianStarFrame(640, 480, x, y, 1.5, 150)), S_OK);
        EXPECT_NEAR(fixture.engine().measurement().x, x, 0.03) << x;
        EXPECT_NEAR(fixture.engine().measurement().y, y, 0.03) << y;
    }
}

// Only 3 of the 15 ring slots are ever filled. If empty slots counted as zeros, the first frame's
// x would average to about 300.4 / 15 = 20, not 300.4.
TEST(StarEngine, NeverWrittenSlotsDoNotDragThePositionTowardsTheOrigin) {
    EngineFixture fixture("fresh-slots");
    fixture.engine().parameters().nFrames = 15;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(fixture.Feed(GaussianStarFrame(640, 480, 300.4, 200.2, 1.5, 150)), S_OK);
        EXPECT_NEAR(fixture.engine().measurement().x, 300.4, 0.15);
        EXPECT_NEAR(fixture.engine().measurement().y, 200.2, 0.15);
    }
    EXPECT_EQ(fixture.engine().parameters().lockX, 300);
}

// A featureless frame still counts as a processed frame. The counter and ring position both step
// to 1, x and y read -1, and the lock stays at 320, half the frame width.
TEST(StarEngine, FrameWithoutStarPublishesMinusOneAndStillAdvances) {
    EngineFixture fixture("no-star");
    fixture.engine().parameters().nFrames = 5;
    ASSERT_EQ(fixture.Feed(UniformFrame(640, 480, 30)), S_OK);
    const FrameMeasurement& m = fixture.engine().measurement();
    EXPECT_EQ(m.x, -1.0f);
    EXPECT_EQ(m.y, -1.0f);
    EXPECT_EQ(m.frameCounter, 1);
    EXPECT_EQ(fixture.engine().ringPosition(), 1);
    EXPECT_EQ(fixture.engine().parameters().lockX, 320);
}

// SetLockPosition sets a hold that restarts the stack, and the star must refill it before the lock
// is freed. The next feed has no stacked slots and publishes -1, and the one after that uses slot
// 0 alone. After the third feed the hold has cleared, yet the lock is still 100. Only the fourth
// feed lets the lock follow the star to 150.
TEST(StarEngine, HoldRestartsTheStackAfterSetLockPosition) {
    EngineFixture fixture("hold");
    StarEngine& engine = fixture.engine();
    engine.parameters().nFrames = 3;
    const auto star = GaussianStarFrame(640, 480, 150.0, 120.0, 1.5, 150);
    ASSERT_EQ(fixture.Feed(star), S_OK);
    engine.SetLockPosition(100, 80);

    ASSERT_EQ(fixture.Feed(star), S_OK);
    EXPECT_EQ(engine.measurement().x, -1.0f);  // zero slots stacked
    EXPECT_EQ(engine.parameters().lockX, 100);
    ASSERT_EQ(fixture.Feed(star), S_OK);
    EXPECT_NEAR(engine.measurement().x, 150.0, 0.2);  // slot 0 only
    EXPECT_EQ(engine.parameters().lockX, 100);
    ASSERT_EQ(fixture.Feed(star), S_OK);
    EXPECT_FALSE(engine.parameters().holdStack);
    EXPECT_EQ(engine.parameters().lockX, 100);
    ASSERT_EQ(fixture.Feed(star), S_OK);
    EXPECT_EQ(engine.parameters().lockX, 150);  // follows the star again
}

// Each malformed buffer is refused before any processing, so the frame counter stays 0. The final
// good feed shows that a refusal leaves the engine usable.
TEST(StarEngine, BadBuffersAreRefusedWithoutTouchingTheProcess) {
    EngineFixture fixture("buffers");
    StarEngine& engine = fixture.engine();
    const auto gray = UniformFrame(640, 480, 10);
    // The output holds four bytes per input pixel.
    std::vector<uint8_t> output(640 * 480 * 4);

    struct Case {
        const char* name;
        const uint8_t* input;
        size_t inputSize;
        int width;
        size_t outputSize;
        HRESULT expected;
    };
    const Case cases[] = {
        {"missing input", nullptr, gray.size(), 640, output.size(), E_POINTER},
        {"output one byte short", gray.data(), gray.size(), 640, output.size() - 1, E_INVALIDARG},
        {"input one byte short", gray.data(), gray.size() - 1, 640, output.size(), E_INVALIDARG},
        {"other frame width", gray.data(), gray.size(), 320, output.size(), E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputFrame input;
        input.data = c.input;
        input.size = c.inputSize;
        input.width = c.width;
        input.height = 480;
        OutputFrame out;
        out.data = output.data();
        out.size = c.outputSize;
        EXPECT_EQ(engine.ProcessFrame(input, out), c.expected);
        EXPECT_EQ(engine.measurement().frameCounter, 0);
    }
    EXPECT_EQ(fixture.Feed(gray), S_OK);
}

// SetFrameSize rejects a zero side, an oversized frame and INT_MIN, and each refusal leaves the
// 640-wide size intact. Negative sides are taken by magnitude, so -320 by -240 becomes 320 by 240.
TEST(StarEngine, FrameSizesAreCheckedAndTheSameSizeIsKept) {
    EngineFixture fixture("sizes");
    StarEngine& engine = fixture.engine();
    std::vector<std::string> traces;
    engine.trace().SetSink([&traces](std::string_view text) { traces.emplace_back(text); });

    EXPECT_EQ(engine.SetFrameSize(0, 480), E_INVALIDARG);
    EXPECT_EQ(engine.SetFrameSize(100000, 100000), E_INVALIDARG);
    EXPECT_EQ(engine.SetFrameSize(std::numeric_limits<int>::min(), 10), E_INVALIDARG);
    EXPECT_EQ(engine.parameters().width, 640);

    EXPECT_EQ(engine.SetFrameSize(-320, -240), S_OK);
    EXPECT_EQ(engine.parameters().width, 320);
    EXPECT_EQ(engine.parameters().height, 240);

    // ResizeAll with an unchanged size returns 0 and writes two trace lines. The second line names
    // the size it kept.
    traces.clear();
    EXPECT_EQ(engine.ResizeAll(320, 240), 0);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1], "Allocation not needed - same size 320 240");
}

// Frames from 1 by 1 up to 4001 by 3 each have one bright middle pixel, so the search and cut-out
// run against very small or very thin borders. Three feeds each must all succeed.
TEST(StarEngine, TinyAndOddFramesAreProcessedSafely) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 7}, std::pair{5, 5},
                                        std::pair{33, 17}, std::pair{4001, 3}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        EngineFixture fixture("tiny", width, height);
        std::vector<uint8_t> gray(static_cast<size_t>(width * height), 40);
        gray[gray.size() / 2] = 250;
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(fixture.Feed(gray), S_OK);
        }
        EXPECT_EQ(fixture.engine().measurement().frameCounter, 3);
    }
}

// Timing, sync point and discontinuity are copied to the output unchanged. hasMediaTime stays
// false because the input never sets it.
TEST(StarEngine, SamplePropertiesAreCarriedToTheOutput) {
    EngineFixture fixture("properties");
    const auto gray = UniformFrame(640, 480, 10);
    std::vector<uint8_t> output(640 * 480 * 4);
    InputFrame input;
    input.data = gray.data();
    input.size = gray.size();
    input.width = 640;
    input.height = 480;
    input.properties.hasTime = true;
    input.properties.timeStart = 111;
    input.properties.timeStop = 222;
    input.properties.syncPoint = S_OK;
    input.properties.discontinuity = S_FALSE;
    input.properties.actualDataLength = static_cast<int64_t>(gray.size());
    OutputFrame out;
    out.data = output.data();
    out.size = output.size();
    ASSERT_EQ(fixture.engine().ProcessFrame(input, out), S_OK);
    EXPECT_TRUE(out.properties.hasTime);
    EXPECT_EQ(out.properties.timeStart, 111);
    EXPECT_EQ(out.properties.timeStop, 222);
    EXPECT_FALSE(out.properties.hasMediaTime);
    EXPECT_EQ(out.properties.syncPoint, S_OK);
    EXPECT_EQ(out.properties.discontinuity, S_FALSE);
    // actualDataLength is rewritten to the output size: 640 * 480 * 4 = 1228800 bytes, not the
    // 307200 input bytes.
    EXPECT_EQ(out.properties.actualDataLength, 640 * 480 * 4);

    // A failed preroll value on the input makes the whole call fail with E_UNEXPECTED.
    input.properties.preroll = E_FAIL;
    EXPECT_EQ(fixture.engine().ProcessFrame(input, out), E_UNEXPECTED);
}

TEST(StarEngine, OutputOfUniformGrayHasFourEqualBytes) {
    EngineFixture fixture("output");
    fixture.engine().parameters().modeFlags = ModeFlags::CleanView;  // no zoom box or plots
    ASSERT_EQ(fixture.Feed(UniformFrame(640, 480, 100)), S_OK);
    // 997 leaves remainder 1 when divided by 4, so successive samples cycle through all four byte
    // positions of the output pixels.
    for (size_t i = 0; i < fixture.output().size(); i += 997) {
        ASSERT_EQ(fixture.output()[i], 100);
    }
}

// The log opens while the OccultationLog bit is set, and its file name is built from the user name
// and scope description with spaces, commas and slashes dropped. Each reopening takes the next
// sequence suffix.
TEST(StarEngine, OccultationLogOpensWritesAndClosesPerBit) {
    EngineFixture fixture("occult");
    StarEngine& engine = fixture.engine();
    engine.parameters().userName = "Ann Lee";
    engine.parameters().scopeDesc = "C8, f/10";
    engine.parameters().modeFlags = ModeFlags::OccultationLog;
    const auto star = GaussianStarFrame(640, 480, 320.0, 240.0, 1.5, 150);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(fixture.Feed(star), S_OK);
    }
    const std::filesystem::path first = engine.occultationLog().path();
    EXPECT_EQ(first.filename().string().rfind("QV_Occult_AnnLee_C8f10_", 0), 0u);
    EXPECT_EQ(first.filename().string().substr(first.filename().string().size() - 6), "_1.log");

    // Clearing the bit closes the log at the next frame.
    engine.parameters().modeFlags = 0;
    ASSERT_EQ(fixture.Feed(star), S_OK);
    EXPECT_FALSE(engine.occultationLog().IsOpen());

    std::ifstream in(first);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    // Three logged frames give the header line plus three data lines. The first data line starts
    // with the fixture's time and the star's x, and ends with alignment mode 0.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "#time,x,y,bkg,IPeak,IFull,fwhm,AlignmentMode");
    EXPECT_EQ(lines[1].rfind("1.100,320.", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].back(), '0');

    // Setting the bit again opens a new file with suffix _2 rather than appending to the first.
    engine.parameters().modeFlags = ModeFlags::OccultationLog;
    ASSERT_EQ(fixture.Feed(star), S_OK);
    const std::string second = engine.occultationLog().path().filename().string();
    EXPECT_EQ(second.substr(second.size() - 6), "_2.log");
}

// The star jitters by 0.4 pixel between frames, and 22 frames at 100 ms each pass the 2 s period,
// so a seeing value is published. A 12-pixel jump then resets seeing to 0, and it stays 0 once
// CalcSeeing is cleared.
TEST(StarEngine, SeeingRestartsWhenTheStarJumps) {
    EngineFixture fixture("seeing");
    StarEngine& engine = fixture.engine();
    engine.parameters().modeFlags = ModeFlags::CalcSeeing;
    // 100 ms per frame: the period completes after 2 s.
    for (int frame = 0; frame < 22; ++frame) {
        ASSERT_EQ(
            fixture.Feed(GaussianStarFrame(640, 480, 320.0 + (frame % 2) * 0.4, 240.0, 1.5, 150)),
            S_OK);
    }
    EXPECT_GT(engine.measurement().seeing, 2.0f);
    EXPECT_LT(engine.measurement().seeing, 6.0f);
    ASSERT_EQ(fixture.Feed(GaussianStarFrame(640, 480, 320.0, 240.0, 1.5, 150)), S_OK);
    ASSERT_EQ(fixture.Feed(GaussianStarFrame(640, 480, 332.0, 240.0, 1.5, 150)), S_OK);
    EXPECT_EQ(engine.measurement().seeing, 0.0f);

    engine.parameters().modeFlags = 0;
    ASSERT_EQ(fixture.Feed(GaussianStarFrame(640, 480, 320.0, 240.0, 1.5, 150)), S_OK);
    EXPECT_EQ(engine.measurement().seeing, 0.0f);
}

// A dump request is served on the next frame. Afterwards both dumpRequest and the DumpImage mode
// bit are clear, so the request is not repeated.
TEST(StarEngine, DumpRequestIsServedOnceAndClearsTheBit) {
    EngineFixture fixture("dump");
    StarEngine& engine = fixture.engine();
    engine.parameters().dumpRequest = true;
    ASSERT_EQ(fixture.Feed(UniformFrame(640, 480, 10)), S_OK);
    EXPECT_FALSE(engine.parameters().dumpRequest);
    EXPECT_EQ(engine.parameters().modeFlags & ModeFlags::DumpImage, 0u);
}

// In Simulate mode the engine ignores the blank input and finds a star in every frame. Averaged
// over 30 frames, the star lies within 2 pixels of the 640 by 480 frame centre.
TEST(StarEngine, SimulatedStarIsFoundNearTheFrameCentre) {
    EngineFixture fixture("simulate");
    StarEngine& engine = fixture.engine();
    engine.parameters().modeFlags = ModeFlags::Simulate;
    engine.parameters().aperture = 200.0f;
    double sumX = 0.0;
    double sumY = 0.0;
    const int frames = 30;
    for (int frame = 0; frame < frames; ++frame) {
        ASSERT_EQ(fixture.Feed(UniformFrame(640, 480, 0)), S_OK);
        const FrameMeasurement& m = engine.measurement();
        ASSERT_GT(m.x, 0.0f);
        sumX += m.x;
        sumY += m.y;
    }
    EXPECT_NEAR(sumX / frames, 320.0, 2.0);
    EXPECT_NEAR(sumY / frames, 240.0, 2.0);
    EXPECT_GT(engine.measurement().fwhm, 0.5f);
}

}  // namespace
}  // namespace starsift
