/*
 * Tests the random source, the Airy intensity function, the float image shift and bin helpers, and
 * SimulatedStar, which builds a star pattern and a background noise image and then composes each
 * gray frame. A frame takes a noise window at a random offset, adds the binned star at a
 * Gauss-scattered position and records the peak. All draws come from the RandomSource passed in,
 * in a fixed order, which lets one test replay them. Other tests cover rebuilding only when the
 * optics change, frame sizes from 1 x 1 upward, and refusal when images are missing.
 */
#include "starsift/engine/simulated_star.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>
#include <vector>

#include "starsift/engine/random_source.h"

namespace starsift {
namespace {

// The first positive zero of the Bessel function J1, used to place the dark ring of the
// unobstructed pattern.
constexpr double kFirstZeroOfJ1 = 3.8317059702;

TEST(RandomSource, UniformIntegersCoverTheRangeAndRepeatPerSeed) {
    RandomSource random(42);
    int low = RandomSource::kMax;
    int high = 0;
    double sum = 0.0;
    const int draws = 200000;
    // All 200000 draws must fall in 0 to kMax, reach within 50 of both ends and average within 100
    // of the midpoint.
    for (int i = 0; i < draws; ++i) {
        const int value = random.Next();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, RandomSource::kMax);
        low = std::min(low, value);
        high = std::max(high, value);
        sum += value;
    }
    EXPECT_LT(low, 50);
    EXPECT_GT(high, RandomSource::kMax - 50);
    EXPECT_NEAR(sum / draws, RandomSource::kMax / 2.0, 100.0);

    // Seeding also forgets the spare normal deviate.
    random.Seed(7);
    // Three values are taken, and after the second Seed(7) the same three must come back. That
    // fails if a spare deviate left over from the first run were returned first.
    const double first[3] = {random.Gauss(0, 1), random.Gauss(0, 1), random.Gauss(0, 1)};
    random.Seed(7);
    for (double expected : first) {
        EXPECT_EQ(random.Gauss(0, 1), expected);
    }
}

TEST(RandomSource, GaussHasTheRequestedMeanAndDeviation) {
    RandomSource random(3);
    const int draws = 200000;
    double sum = 0.0;
    double squares = 0.0;
    for (int i = 0; i < draws; ++i) {
        const double value = random.Gauss(5.0, 2.0);
        sum += value;
        squares += value * value;
    }
    const double mean = sum / draws;
    // The standard deviation comes from the moments, sqrt(E[x^2] - mean^2); with 200000 draws,
    // both estimates must fall within 0.03.
    const double sd = std::sqrt(squares / draws - mean * mean);
    EXPECT_NEAR(mean, 5.0, 0.03);
    EXPECT_NEAR(sd, 2.0, 0.03);
}

TEST(Airy, IsOneAtTheCentreAndDarkAtTheFirstRing) {
    const float n = 10.0f;
    const float lambda = 0.5f;
    const float pixel = 1.0f;
    for (float obstruction : {0.0f, 0.001f, 0.3f}) {
        SCOPED_TRACE(obstruction);
        // The centre intensity is 1 with or without an obstruction, so values are relative to the
        // peak.
        EXPECT_NEAR(Airy(0.0f, n, obstruction, pixel, lambda), 1.0f, 1e-5f);
    }
    // Unobstructed: the first zero of J1 lies at r = 1.2197 lambda N / p.
    const float ring = static_cast<float>(kFirstZeroOfJ1 / std::numbers::pi * lambda * n / pixel);
    // With lambda 0.5, N 10 and p 1 the ring radius is 3.8317 / pi * 5 = 6.0985, within 0.01 of
    // the usual 1.22 lambda N / p = 6.1.
    EXPECT_NEAR(ring, 1.22f * lambda * n / pixel, 0.01f);
    EXPECT_LT(Airy(ring, n, 0.0f, pixel, lambda), 1e-6f);
    // An intensity above 1e-3 at 0.9 and 1.15 times that radius shows that the dark point is a
    // narrow zero, not a wide dark zone.
    EXPECT_GT(Airy(0.9f * ring, n, 0.0f, pixel, lambda), 1e-3f);
    EXPECT_GT(Airy(1.15f * ring, n, 0.0f, pixel, lambda), 1e-3f);

    // Against the textbook pattern (2 J1(x) / x)^2.
    for (float r : {0.5f, 1.0f, 2.5f, 4.0f, 9.0f}) {
        // x = pi r p / (lambda N); for r = 1 that is pi / 5, about 0.628.
        const double x = std::numbers::pi / lambda / n * r * pixel;
        const double expected = std::pow(2.0 * std::cyl_bessel_j(1.0, x) / x, 2.0);
        EXPECT_NEAR(Airy(r, n, 0.0f, pixel, lambda), expected, 1e-5) << "r " << r;
    }
}

TEST(Airy, SmallObstructionIsRaisedAndLargeOneMovesLightIntoTheRings) {
    for (float r : {0.7f, 3.0f, 8.0f}) {
        // Obstructions of 0, 0.001 and -0.5 give identical values at each radius.
        EXPECT_EQ(Airy(r, 8.0f, 0.0f, 2.0f, 0.6f), Airy(r, 8.0f, 0.001f, 2.0f, 0.6f));
        EXPECT_EQ(Airy(r, 8.0f, -0.5f, 2.0f, 0.6f), Airy(r, 8.0f, 0.001f, 2.0f, 0.6f));
    }
    // An obstructed aperture has a narrower core and brighter first ring.
    EXPECT_LT(Airy(2.0f, 10.0f, 0.3f, 1.0f, 0.5f), Airy(2.0f, 10.0f, 0.0f, 1.0f, 0.5f));
    // A 0.3 obstruction dims the core at r = 2 and brightens r = 8, which lies outside the first
    // dark ring at about 6.1.
    EXPECT_GT(Airy(8.0f, 10.0f, 0.3f, 1.0f, 0.5f), Airy(8.0f, 10.0f, 0.0f, 1.0f, 0.5f));
}

TEST(Airy, DegenerateOpticsNeitherThrowNorDependOnSign) {
    // Negating lambda or N changes nothing. Zero lambda, zero N and a NaN obstruction only have to
    // return without throwing; their results are not checked.
    EXPECT_EQ(Airy(3.0f, 10.0f, 0.3f, 1.0f, -0.5f), Airy(3.0f, 10.0f, 0.3f, 1.0f, 0.5f));
    EXPECT_EQ(Airy(3.0f, -10.0f, 0.3f, 1.0f, 0.5f), Airy(3.0f, 10.0f, 0.3f, 1.0f, 0.5f));
    EXPECT_NO_THROW(Airy(3.0f, 10.0f, 0.3f, 1.0f, 0.0f));
    EXPECT_NO_THROW(Airy(3.0f, 0.0f, 0.3f, 1.0f, 0.5f));
    EXPECT_NO_THROW(Airy(3.0f, 10.0f, std::nanf(""), 1.0f, 0.5f));
}

// Two 800 x 800 float images and a 32 x 32 one, so each binned pixel covers 800 / 32 = 25 source
// pixels a side. The tests rely on freshly allocated images being all zero.
class FloatImages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(src_.Allocate(800, 800, PixelType::GrayFloat, true), 0);
        ASSERT_EQ(dst_.Allocate(800, 800, PixelType::GrayFloat, true), 0);
        ASSERT_EQ(binned_.Allocate(32, 32, PixelType::GrayFloat, true), 0);
    }
    // Row-major access, with rows of image.width floats.
    float& At(CFrameImage& image, int x, int y) {
        return image.Pixels<float>()[y * image.width + x];
    }
    int NonZero(const CFrameImage& image) const {
        const float* pixels = image.Pixels<float>();
        return static_cast<int>(
            std::count_if(pixels, pixels + image.pixelCount, [](float v) { return v != 0.0f; }));
    }

    CFrameImage src_;
    CFrameImage dst_;
    CFrameImage binned_;
};

TEST_F(FloatImages, ShiftMovesPixelsAndDropsWhatFallsOutside) {
    struct Case {
        int ox;
        int oy;
    };
    // Some shifts keep all three marked pixels inside and some keep only one: (0, -799) moves only
    // (799, 799), to (799, 0). Shifts of 800 or more move every pixel out.
    const Case cases[] = {{12, 12}, {-5, 3}, {0, -799}, {36, 0}, {800, 0}, {0, -800}, {-2000, 5}};
    At(src_, 0, 0) = 1.0f;
    At(src_, 799, 799) = 2.0f;
    At(src_, 400, 10) = 3.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.ox << "," << c.oy);
        // Filling dst with 9 first means that pixels the shift leaves uncovered must be written as
        // zero, or NonZero would count them.
        std::fill(dst_.Pixels<float>(), dst_.Pixels<float>() + dst_.pixelCount, 9.0f);
        ShiftImage(src_, dst_, c.ox, c.oy);
        int expected = 0;
        for (const auto& [x, y, v] :
             {std::tuple{0, 0, 1.0f}, std::tuple{799, 799, 2.0f}, std::tuple{400, 10, 3.0f}}) {
            const int tx = x + c.ox;
            const int ty = y + c.oy;
            if (tx >= 0 && tx < 800 && ty >= 0 && ty < 800) {
                EXPECT_EQ(At(dst_, tx, ty), v);
                ++expected;
            }
        }
        // Only the marked pixels that land inside may be non-zero; for (800, 0) there are none.
        EXPECT_EQ(NonZero(dst_), expected);
    }
}

TEST_F(FloatImages, BinAveragesEachBlock) {
    // Columns 75 to 99 and rows 50 to 74 form the 25 x 25 block at bin column 3, row 2.
    for (int y = 50; y < 75; ++y) {
        for (int x = 75; x < 100; ++x) {
            At(src_, x, y) = 4.0f;  // block (3, 2) full
        }
    }
    // 25 * 31 + 24 = 799, the last source pixel; 625 averaged over 625 pixels gives 1.
    At(src_, 25 * 31 + 24, 25 * 31 + 24) = 625.0f;  // last block, one pixel
    BinImage(src_, binned_);
    EXPECT_FLOAT_EQ(At(binned_, 3, 2), 4.0f);
    EXPECT_FLOAT_EQ(At(binned_, 31, 31), 1.0f);
    EXPECT_EQ(NonZero(binned_), 2);
}

class SimulatedStarTest : public ::testing::Test {
protected:
    void SetUp() override {
        const SimulatedStar::AllocationResult result = simulation_.Allocate();
        // Allocate reports a status for each of the three star images, and each must be 0.
        ASSERT_EQ(result.simstar, 0);
        ASSERT_EQ(result.simstarOffset, 0);
        ASSERT_EQ(result.simstarBinned, 0);
        MakeGray(640, 480);
    }
    void MakeGray(int width, int height) {
        ASSERT_EQ(gray_.Allocate(width, height, PixelType::GrayByte, true), 0);
    }
    bool Frame() { return simulation_.SimulateFrame(gray_, parameters_, random_); }

    SimulatedStar simulation_;
    EngineParameters parameters_;
    RandomSource random_{11};
    CFrameImage gray_;
};

TEST_F(SimulatedStarTest, NoiseImageCoversEveryWindowOfTheFrame) {
    ASSERT_TRUE(Frame());
    // The noise image has 480 rows plus 2000 / 640 = 3 plus 2 more, 485 rows in all. A 640 x 480
    // window starting up to 2000 bytes in therefore stays inside.
    const CFrameImage& noise = simulation_.backgroundNoise();
    EXPECT_EQ(noise.width, 640);
    EXPECT_EQ(noise.height, 485);
    EXPECT_EQ(noise.pixelType, PixelType::GrayByte);

    // Poisson deviates of mean 10: mean and variance 10.
    double sum = 0.0;
    double squares = 0.0;
    for (int i = 0; i < noise.byteCount; ++i) {
        sum += noise.data[i];
        squares += static_cast<double>(noise.data[i]) * noise.data[i];
    }
    const double mean = sum / noise.byteCount;
    // The tolerances are 0.05 on the mean and 0.3 on the variance, over 310400 samples.
    EXPECT_NEAR(mean, 10.0, 0.05);
    EXPECT_NEAR(squares / noise.byteCount - mean * mean, 10.0, 0.3);
}

TEST_F(SimulatedStarTest, FrameIsANoiseWindowPlusTheBinnedStarAtItsJitteredPosition) {
    ASSERT_TRUE(Frame());  // builds
    for (int frame = 0; frame < 3; ++frame) {
        // The same draws the frame makes: window offset, then the two position deviates.
        RandomSource replay = random_;
        // The random source is copied before the frame so the test can make the same draws in the
        // same order and predict the frame exactly. The offset is Next(), scaled from 0 to 32767
        // onto 0 to 2000 and truncated, so 16384 gives 1000.
        const int offset = static_cast<int>(static_cast<float>(replay.Next()) / 32767.0f * 2000.0f);
        // The star centre is drawn around 320, 240, the middle of the 640 x 480 frame, with a
        // deviation of 2 pixels.
        const double sx = replay.Gauss(320, 2.0);
        const double sy = replay.Gauss(240, 2.0);
        ASSERT_TRUE(Frame());

        // The 32 x 32 binned star is placed with its top-left corner 16 pixels up and left of the
        // truncated centre; sx = 321.7 gives left = 305.
        const int left = static_cast<int>(sx) - 16;
        const int top = static_cast<int>(sy) - 16;
        const float* star = simulation_.simstarBinned().Pixels<float>();
        const uint8_t* noise = simulation_.backgroundNoise().data + offset;
        int largest = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const int i = y * 640 + x;
                int expected = noise[i];
                if (x >= left && x < left + 32 && y >= top && y < top + 32) {
                    const float value = star[(y - top) * 32 + (x - left)];
                    // The sum of noise byte and star value is truncated and only its low 8 bits
                    // are kept, so a sum of 300 would read back as 44.
                    expected =
                        static_cast<int>(std::trunc(static_cast<float>(noise[i]) + value)) & 0xFF;
                }
                ASSERT_EQ(gray_.data[i], expected) << "pixel " << x << "," << y;
                largest = std::max(largest, expected);
            }
        }
        // The frame's peak must equal its brightest pixel.
        EXPECT_EQ(gray_.peak, static_cast<float>(largest));

        // The binned star's centroid, placed in the frame, is the drawn position.
        double total = 0.0;
        double cx = 0.0;
        double cy = 0.0;
        for (int r = 0; r < 32; ++r) {
            for (int c = 0; c < 32; ++c) {
                total += star[r * 32 + c];
                cx += c * star[r * 32 + c];
                cy += r * star[r * 32 + c];
            }
        }
        // The centroid of the binned star, offset by where it was placed, must match the
        // fractional drawn position within 0.1 pixel.
        EXPECT_NEAR(left + cx / total, sx, 0.1);
        EXPECT_NEAR(top + cy / total, sy, 0.1);
    }
}

TEST_F(SimulatedStarTest, StarCentredInACameraPixelPeaksAt200) {
    ASSERT_TRUE(Frame());
    CFrameImage shifted;
    CFrameImage binned;
    ASSERT_EQ(shifted.Allocate(800, 800, PixelType::GrayFloat, true), 0);
    ASSERT_EQ(binned.Allocate(32, 32, PixelType::GrayFloat, true), 0);
    // A shift of 12, about half of a 25-pixel bin, followed by binning, must give a brightest bin
    // of 200 at column 16, row 16.
    ShiftImage(simulation_.simstar(), shifted, 12, 12);
    BinImage(shifted, binned);
    const float* pixels = binned.Pixels<float>();
    const float* peak = std::max_element(pixels, pixels + binned.pixelCount);
    EXPECT_NEAR(*peak, 200.0f, 0.01f);
    EXPECT_EQ(peak - pixels, 16 * 32 + 16);
}

TEST_F(SimulatedStarTest, RebuildsOnlyWhenTheOpticsChange) {
    ASSERT_TRUE(Frame());
    // Repeated frames with unchanged optics reuse the built images; buildCount counts the builds.
    EXPECT_EQ(simulation_.buildCount(), 1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(simulation_.buildCount(), 1);

    struct Change {
        const char* name;
        // A pointer to a float member lets one loop change each optics field in turn.
        float EngineParameters::*field;
        float value;
    };
    // The aperture stays 0 throughout, as it is by default.
    const Change changes[] = {
        {"wavelength", &EngineParameters::wavelength, 0.65f},
        {"f-number while the aperture is 0", &EngineParameters::fNumber, 6.0f},
        {"pixel size while the aperture is 0", &EngineParameters::pixelSize, 3.75f},
        {"obstruction", &EngineParameters::obstruction, 0.0f},
        {"aperture", &EngineParameters::aperture, 200.0f},
    };
    // Each listed change triggers one more build. That includes setting the obstruction to 0.0,
    // and changing the f-number or pixel size while the aperture is 0.
    int builds = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        parameters_.*change.field = change.value;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(simulation_.buildCount(), ++builds);
        ASSERT_TRUE(Frame());  // the same optics again
        EXPECT_EQ(simulation_.buildCount(), builds);
    }

    // Releasing the noise image forces the next frame to build again, and that build also restores
    // the noise block.
    simulation_.ReleaseNoise();
    EXPECT_FALSE(simulation_.backgroundNoise().HasBlock());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(simulation_.buildCount(), ++builds);
    EXPECT_TRUE(simulation_.backgroundNoise().HasBlock());
}

TEST_F(SimulatedStarTest, OpticsWithoutAPatternGiveNoiseOnlyAndBuildOnce) {
    // A NaN wavelength gives an all-zero star image and still builds only once over two frames, so
    // the NaN is not taken as a change on every frame.
    parameters_.wavelength = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(simulation_.buildCount(), 1);
    const float* star = simulation_.simstar().Pixels<float>();
    EXPECT_TRUE(std::all_of(star, star + 800 * 800, [](float v) { return v == 0.0f; }));

    // Wavelength 0 is a change from NaN and builds again. A peak below 60 shows that no star of
    // peak 200 was added to noise of mean 10.
    parameters_.wavelength = 0.0f;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(simulation_.buildCount(), 2);
    EXPECT_LT(gray_.peak, 60.0f);
}

TEST_F(SimulatedStarTest, AnyFrameSizeStaysInsideItsImages) {
    struct Size {
        int width;
        int height;
        int noiseHeight;
    };
    // 2000 / width + 2 extra rows; the last is wider than the offset range.
    const Size sizes[] = {{1, 1, 2003}, {5, 3, 405}, {20, 20, 122}, {320, 240, 248}, {2001, 2, 4}};
    // The noise height is height + 2000 / width + 2 in integer division: 1 x 1 gives 2003, 320 x
    // 240 gives 248, and 2001 x 2 gives 4.
    for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        MakeGray(size.width, size.height);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_TRUE(Frame());
        }
        // Each size runs three frames, so several random offsets and positions are tried.
        EXPECT_EQ(simulation_.backgroundNoise().width, size.width);
        EXPECT_EQ(simulation_.backgroundNoise().height, size.noiseHeight);
    }
}

TEST_F(SimulatedStarTest, MissingImagesSkipTheFrame) {
    SimulatedStar unallocated;
    std::fill(gray_.data, gray_.data + gray_.byteCount, 33);
    // A SimulatedStar that was never allocated returns false, leaves the gray image at 33 and
    // builds nothing.
    EXPECT_FALSE(unallocated.SimulateFrame(gray_, parameters_, random_));
    EXPECT_TRUE(
        std::all_of(gray_.data, gray_.data + gray_.byteCount, [](uint8_t v) { return v == 33; }));
    EXPECT_EQ(unallocated.buildCount(), 0);

    CFrameImage noBlock;
    // A gray image set up with last argument false has no pixel block, and a frame into it is
    // refused as well.
    ASSERT_EQ(noBlock.Allocate(640, 480, PixelType::GrayByte, false), 0);
    EXPECT_FALSE(simulation_.SimulateFrame(noBlock, parameters_, random_));
}

TEST_F(SimulatedStarTest, PositionScattersTwoPixelsAroundTheCentre) {
    // A 64 x 48 frame puts the mean star position at 32, 24.
    MakeGray(64, 48);
    const int frames = 200;
    double sumX = 0.0;
    double sumY = 0.0;
    double squaresX = 0.0;
    double squaresY = 0.0;
    for (int frame = 0; frame < frames; ++frame) {
        ASSERT_TRUE(Frame());
        const uint8_t* brightest = std::max_element(gray_.data, gray_.data + gray_.pixelCount);
        const int bx = static_cast<int>((brightest - gray_.data) % 64);
        const int by = static_cast<int>((brightest - gray_.data) / 64);
        double total = 0.0;
        double cx = 0.0;
        double cy = 0.0;
        // The centroid is taken over the 5 x 5 window around the brightest pixel, clipped to the
        // frame, after subtracting 10 from each pixel for the background mean.
        for (int y = std::max(0, by - 2); y <= std::min(47, by + 2); ++y) {
            for (int x = std::max(0, bx - 2); x <= std::min(63, bx + 2); ++x) {
                const double signal = std::max(0.0, gray_.data[y * 64 + x] - 10.0);
                total += signal;
                cx += x * signal;
                cy += y * signal;
            }
        }
        const double x = cx / total;
        const double y = cy / total;
        sumX += x;
        sumY += y;
        squaresX += x * x;
        squaresY += y * y;
    }
    const double meanX = sumX / frames;
    const double meanY = sumY / frames;
    EXPECT_NEAR(meanX, 32.0, 0.5);
    EXPECT_NEAR(meanY, 24.0, 0.5);
    // Over 200 frames the centroids must scatter with a deviation of 2 pixels, within 0.4,
    // matching the drawn deviation.
    EXPECT_NEAR(std::sqrt(squaresX / frames - meanX * meanX), 2.0, 0.4);
    EXPECT_NEAR(std::sqrt(squaresY / frames - meanY * meanY), 2.0, 0.4);
}

}  // namespace
}  // namespace starsift
