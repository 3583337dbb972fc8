// The observatory's exposures against the geometry, the motion and the seeing they integrate,
// and the truth log, all in virtual time.

#include "simulator/sim_observatory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/sim_image_geometry.h"
#include "simulator/sim_observatory_options.h"
#include "tests/simulator/shared_clock.h"

namespace corvale::sim {
namespace {

// This is sidereal rate in arc-seconds per second. Half of it is the guide speed the tests expect
// from a pulse.
constexpr double kSiderealArcsecPerSec = 15.041067178669106;

// A rejected setting is reported as a test failure, but the remaining settings are still applied.
SimObservatoryOptions Options(std::initializer_list<const char*> settings) {
    SimObservatoryOptions options;
    for (const char* setting : settings) {
        std::string error;
        EXPECT_TRUE(SetSimObservatoryOption(options, setting, &error)) << error;
    }
    return options;
}

// A sky that shows only the star, exactly.
SimObservatoryOptions Clean(std::initializer_list<const char*> more = {}) {
    // A scale of 1 lets arc-second motions be read directly as pixel offsets.
    SimObservatoryOptions options =
        Options({"seeing=0", "photon_noise=0", "read_noise=0", "background=0", "scale=1"});
    for (const char* setting : more) {
        std::string error;
        EXPECT_TRUE(SetSimObservatoryOption(options, setting, &error)) << error;
    }
    return options;
}

SimExposureSettings Frame(std::int64_t startMs, std::int64_t durationMs, int width, int height) {
    SimExposureSettings s;
    s.startMs = startMs;
    s.durationMs = durationMs;
    s.numX = width;
    s.numY = height;
    return s;
}

// Holds the intensity-weighted centroid, the variances and covariance about it, and the summed
// intensity.
struct Moments {
    double x = 0;
    double y = 0;
    double xx = 0;  // central second moments
    double yy = 0;
    double xy = 0;
    double total = 0;
};

// The first pass finds the centroid. The second takes the moments about that centroid, with every
// sum divided by the total intensity.
Moments Measure(const SimExposureImage& image, double background = 0) {
    Moments m;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double v = image.At(x, y) - background;
            m.total += v;
            m.x += v * x;
            m.y += v * y;
        }
    }
    m.x /= m.total;
    m.y /= m.total;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double v = image.At(x, y) - background;
            m.xx += v * (x - m.x) * (x - m.x);
            m.yy += v * (y - m.y) * (y - m.y);
            m.xy += v * (x - m.x) * (y - m.y);
        }
    }
    m.xx /= m.total;
    m.yy /= m.total;
    m.xy /= m.total;
    return m;
}

TEST(SimObservatoryTest, StillMountWithoutSeeingShowsTheStarWhereTheGeometrySays) {
    struct Case {
        const char* name;
        int bin;
        int startX;
        int startY;
        int numX;
        int numY;
        int eastPulseMs;
    };
    const Case cases[] = {
        {"full frame", 1, 0, 0, 640, 480, 0},
        {"after an East pulse", 1, 0, 0, 640, 480, 2000},
        {"binned subframe", 2, 50, 40, 100, 100, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SharedManualClock clock;
        const SimObservatoryOptions options = Clean({"star_x=200.3", "star_y=150.7"});
        SimObservatory sky(clock, options);
        ASSERT_TRUE(sky.Mount().SetConnected(true).Ok());
        if (c.eastPulseMs > 0) {
            ASSERT_TRUE(sky.Mount().PulseGuide(kSimGuideEast, c.eastPulseMs).Ok());
        }
        // The clock moves 500 ms past the end of the pulse, so the 400 ms exposure that ends now
        // sees a mount at rest.
        clock.Advance(c.eastPulseMs + 500);
        SimExposureSettings s = Frame(clock.ProcessClockMs() - 400, 400, c.numX, c.numY);
        s.binX = s.binY = c.bin;
        s.startX = c.startX;
        s.startY = c.startY;
        const SimExposureImage image = sky.Expose(s);
        ASSERT_EQ(image.width, c.numX);
        ASSERT_EQ(image.height, c.numY);

        // A pulse moves the RA axis at the guide rate; the sky sees cos(dec) of it.
        const double east = 0.5 * kSiderealArcsecPerSec * c.eastPulseMs / 1000.0 *
                            std::cos(options.mount.decDeg * std::numbers::pi / 180);
        const SimImagePoint star = SimImageGeometry(options.camera, false).StarFor(east, 0);
        // Binned pixel i holds the unbinned pixels from (start + i) * bin on.
        const double expectX = (star.x - (c.bin - 1) / 2.0) / c.bin - c.startX;
        const double expectY = (star.y - (c.bin - 1) / 2.0) / c.bin - c.startY;
        const Moments m = Measure(image);
        EXPECT_NEAR(m.x, expectX, 0.01);
        EXPECT_NEAR(m.y, expectY, 0.01);
        // 0.4 s of a star whose video frame (0.1 s) sums to the camera's flux.
        EXPECT_NEAR(m.total, sky.Camera().StarFlux() * 4, sky.Camera().StarFlux() * 0.01);
    }
}

TEST(SimObservatoryTest, AnExposureIntegratesTheMotionDuringIt) {
    test::SharedManualClock clock;
    // 60"/min of RA axis at the equator: the star runs 1 px/s towards West.
    SimObservatory sky(clock, Clean({"dec=0", "drift_ra=60", "rotation=0"}));
    clock.Advance(5000);
    // The exposure covers 2000–4000 ms, so the star's centroid falls at its position at 3000 ms.
    const SimExposureImage image = sky.Expose(Frame(2000, 2000, 640, 480));
    const SimImagePoint middle = sky.Camera().TruthAt(3000).star;
    const Moments m = Measure(image);
    EXPECT_NEAR(m.x, middle.x, 0.01);
    EXPECT_NEAR(m.y, middle.y, 0.01);
    // A 2 px streak along x: its variance adds 2^2/12 to the star's (and whole pixels 1/12).
    const double sigma2 = sky.Camera().SigmaPixels() * sky.Camera().SigmaPixels() + 1.0 / 12;
    EXPECT_NEAR(m.xx - sigma2, 4.0 / 12, 0.02);
    EXPECT_NEAR(m.yy - sigma2, 0, 0.02);
}

TEST(SimObservatoryTest, LongExposuresSeeTheSeeingAveraged) {
    test::SharedManualClock clock;
    SimObservatory sky(clock, Clean({"seeing=1", "seeing_time=0.05"}));
    const SimImagePoint home = sky.Camera().TruthAt(0).star;
    // The clock advances well past the last exposure, which starts at 195 s, so every exposure
    // lies in the past.
    clock.Advance(400000);
    auto rms = [&](std::int64_t durationMs) {
        double sum2 = 0;
        int n = 0;
        // Exposures 5 s apart sample seeing states far longer apart than its 0.05 s time scale.
        for (int i = 0; i < 40; ++i) {
            const Moments m = Measure(sky.Expose(Frame(i * 5000, durationMs, 640, 480)));
            sum2 += (m.x - home.x) * (m.x - home.x) + (m.y - home.y) * (m.y - home.y);
            n += 2;
        }
        return std::sqrt(sum2 / n);
    };
    const double brief = rms(10);
    const double longer = rms(2000);
    EXPECT_GT(brief, 0.7);  // about the full 1" RMS per axis
    EXPECT_LT(brief, 1.3);
    EXPECT_LT(longer, 0.4);  // sqrt(2 * 0.05 / 2) of it, about 0.22
}

TEST(SimObservatoryTest, PhotonAndReadNoiseScaleWithTheExposure) {
    test::SharedManualClock clock;
    SimObservatory sky(clock, Options({"background=20", "read_noise=2", "star_x=10", "star_y=10"}));
    clock.Advance(10000);
    for (const std::int64_t ms : {100, 1000}) {
        SCOPED_TRACE(ms);
        SimExposureSettings s = Frame(1000, ms, 200, 200);
        // The 200 × 200 region starting at 300, 200 lies far from the star at 10, 10, so it holds
        // only sky and noise.
        s.startX = 300;
        s.startY = 200;
        const SimExposureImage image = sky.Expose(s);
        double sum = 0;
        double sum2 = 0;
        for (std::int32_t v : image.adu) {
            sum += v;
            sum2 += static_cast<double>(v) * v;
        }
        const double n = static_cast<double>(image.adu.size());
        const double mean = sum / n;
        const double variance = sum2 / n - mean * mean;
        // 20 levels per video frame of 0.1 s; one electron per level, one read per pixel.
        const double expected = 20.0 * ms / 100.0;
        EXPECT_NEAR(mean, expected, expected * 0.01);
        // Photon noise equals the mean level. Read noise adds 2² = 4, and whole-unit output adds
        // 1/12.
        EXPECT_NEAR(variance, expected + 4 + 1.0 / 12, (expected + 4) * 0.05);
    }
}

TEST(SimObservatoryTest, DarkFramesShowNoSkyButTheHotPixels) {
    test::SharedManualClock clock;
    SimObservatory sky(clock, Clean({"background=50", "hot_pixels=5"}));
    clock.Advance(3000);
    SimExposureSettings s = Frame(0, 1000, 640, 480);
    // With light off, no sky or star reaches the pixels. Without read noise, every pixel is 0
    // except the hot ones, which saturate at 65535.
    s.light = false;
    const SimExposureImage dark = sky.Expose(s);
    int hot = 0;
    for (std::int32_t v : dark.adu) {
        EXPECT_TRUE(v == 0 || v == 65535);
        hot += v == 65535 ? 1 : 0;
    }
    EXPECT_EQ(hot, 5);
}

// Pulses, exposures and the truth of one run in virtual time.
struct SkyRun {
    std::string truth;
    std::vector<std::vector<std::int32_t>> images;
};

// Runs 20 s in 10 ms steps and catches up the truth log at each step. A pulse starts at every ms ≡
// 700 (mod 1500), and the direction cycles through (ms / 1500) % 4. An exposure of the preceding
// 500 ms is taken at every ms ≡ 600 (mod 1000). The 64 × 48 subframe at 288, 216 is centred in 640
// × 480.
SkyRun RunSky(std::uint32_t seed) {
    test::SharedManualClock clock;
    SimObservatoryOptions options =
        Options({"pe_amplitude=8", "pe_period=30", "drift_dec=3", "seeing=1.5", "dec_backlash=2"});
    options.camera.seed = seed;
    SimObservatory sky(clock, options);
    std::ostringstream csv;
    sky.Truth().SetOutput(&csv);
    EXPECT_TRUE(sky.Mount().SetConnected(true).Ok());
    SkyRun run;
    for (int ms = 0; ms < 20000; ms += 10) {
        if (ms % 1500 == 700) {
            // At ms = 700 this is direction 0 for 50 + 300 = 350 ms. At ms = 2200 it is direction
            // 1 for 50 + 200 = 250 ms.
            EXPECT_TRUE(sky.Mount().PulseGuide((ms / 1500) % 4, 50 + ms % 400).Ok());
        }
        if (ms % 1000 == 600) {
            SimExposureSettings s = Frame(ms - 500, 500, 64, 48);
            s.startX = 288;
            s.startY = 216;
            run.images.push_back(sky.Expose(s).adu);
        }
        sky.CatchUpTruth();
        clock.Advance(10);
    }
    run.truth = csv.str();
    return run;
}

TEST(SimObservatoryTest, TwoRunsWithTheSameSeedSeeTheSameSkyAndTruth) {
    const SkyRun first = RunSky(7);
    const SkyRun second = RunSky(7);
    EXPECT_EQ(first.truth, second.truth);
    EXPECT_EQ(first.images, second.images);
    // The count is one header line plus 10 rows per second for 20 s.
    EXPECT_EQ(std::count(first.truth.begin(), first.truth.end(), '\n'), 201);  // header + 20 s

    const SkyRun other = RunSky(8);
    EXPECT_EQ(other.truth, first.truth);  // the mount's errors do not depend on the seed
    // The seed only changes the camera's noise and seeing, so the images differ while the truth
    // stays the same.
    EXPECT_NE(other.images, first.images);
}

TEST(SimTruthLogTest, RowsAtTenHertzOfPastTimesWithThePulsesSinceTheLastRow) {
    test::SharedManualClock clock;
    SimObservatory sky(clock, Options({"dec=0"}));
    std::ostringstream csv;
    // The sky's lock is held for the whole test while the truth log is driven directly.
    std::lock_guard<std::mutex> guard(sky.SkyLock());
    sky.Truth().SetOutput(&csv);
    ASSERT_TRUE(sky.Mount().SetConnected(true).Ok());
    clock.Advance(1000);
    sky.Truth().CatchUp(clock.ProcessClockMs());
    // Rows come at 0.1 s steps, and CatchUp writes only times before the current one.
    EXPECT_EQ(sky.Truth().Rows(), 10);  // 0.0 .. 0.9: 1.0 is not past yet
    ASSERT_TRUE(sky.Mount().PulseGuide(kSimGuideEast, 200).Ok());  // at 1.000 s
    clock.Advance(34);
    ASSERT_TRUE(sky.Mount().PulseGuide(kSimGuideNorth, 80).Ok());  // at 1.034 s
    clock.Advance(266);
    sky.Truth().CatchUp(clock.ProcessClockMs());
    const std::string text = csv.str();
    EXPECT_EQ(text.rfind("time_s,ra_arcsec,dec_arcsec,pulses\n0.0,0.0000,0.0000,\n", 0), 0u);
    // A pulse is listed in the row whose time it starts at or before and after the previous row.
    // The pulse starting at 1.000 s shows in row 1.0 with no motion yet.
    EXPECT_NE(text.find("\n1.0,0.0000,0.0000,E200\n"), std::string::npos) << text;
    // 100 ms of the East pulse at half sidereal rate, and the North pulse in the next row.
    EXPECT_NE(text.find("\n1.1,0.7521,0.4964,N80\n"), std::string::npos) << text;
    // 200 ms East gives 200 × 0.00752 = 1.5041". The North pulse ran 66 ms by 1.1 s, giving
    // 0.4964", and all 80 ms by 1.2 s, giving 0.6016".
    EXPECT_NE(text.find("\n1.2,1.5041,0.6016,\n"), std::string::npos) << text;
}

// 40 s at 10 Hz gives 400 rows, from 0.0 to 39.9 s, which is two whole 20 s periods of the sine.
TEST(SimTruthLogTest, SummaryOverAStatedWindow) {
    test::SharedManualClock clock;
    SimObservatory sky(clock, Options({"dec=0", "pe_amplitude=4", "pe_period=20"}));
    clock.Advance(40000);
    sky.CatchUpTruth();
    std::lock_guard<std::mutex> guard(sky.SkyLock());
    const SimTruthSummary all = sky.Truth().Summary(0);
    EXPECT_EQ(all.samples, 400);
    EXPECT_DOUBLE_EQ(all.fromSeconds, 0);
    EXPECT_DOUBLE_EQ(all.toSeconds, 39.9);
    // A sine over whole periods: RMS amplitude / sqrt(2), mean 0.
    EXPECT_NEAR(all.raRmsAboutMean, 4 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(all.raMean, 0, 0.01);
    EXPECT_NEAR(all.raRms, all.raRmsAboutMean, 0.01);
    // With no declination drift, pulses or periodic error, the declination error is exactly 0.
    EXPECT_DOUBLE_EQ(all.decRms, 0);

    // A window of 10 s runs from 39.9 − 10 = 29.9 s, inclusive at both ends, which gives 101
    // samples.
    const SimTruthSummary last = sky.Truth().Summary(10);
    EXPECT_NEAR(last.fromSeconds, 29.9, 1e-9);
    EXPECT_EQ(last.samples, 101);
    const std::string text = FormatSimTruthSummary(last);
    EXPECT_NE(text.find("over 29.9 s to 39.9 s of simulated time (101 samples"), std::string::npos)
        << text;
}

// Keys are matched without regard to case and with spaces trimmed. One parser fills the
// observatory's own fields as well as the nested camera and mount options.
TEST(SimObservatoryOptionsTest, OneSetOfKeysForTheSky) {
    SimObservatoryOptions o;
    std::string error;
    EXPECT_TRUE(SetSimObservatoryOption(o, "pixel_size=5.2", &error)) << error;
    EXPECT_TRUE(SetSimObservatoryOption(o, " Seeing_Time = 0.2", &error)) << error;
    EXPECT_TRUE(SetSimObservatoryOption(o, "fwhm=2.5", &error)) << error;
    EXPECT_TRUE(SetSimObservatoryOption(o, "pe_amplitude=6", &error)) << error;
    EXPECT_DOUBLE_EQ(o.pixelSizeMicrometres, 5.2);
    EXPECT_DOUBLE_EQ(o.seeingSeconds, 0.2);
    EXPECT_DOUBLE_EQ(o.camera.fwhmArcsec, 2.5);
    EXPECT_DOUBLE_EQ(o.mount.periodicAmplitudeArcsec, 6);
    // Each rejected setting must report an error and leave pixel size at its default of 3.75.
    for (const char* bad : {"pixel_size=0", "seeing_time=x", "nope=1", "fwhm", "pe_period=-3"}) {
        SimObservatoryOptions unchanged;
        EXPECT_FALSE(SetSimObservatoryOption(unchanged, bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_DOUBLE_EQ(unchanged.pixelSizeMicrometres, 3.75);
    }
}

}  // namespace
}  // namespace corvale::sim
