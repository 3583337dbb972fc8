/*
 * Checks the simulated camera and its option parsing against the star-measuring engine and the
 * mount the camera watches. The option tests set keys from text and require that a rejected
 * setting leaves the options at their defaults. The geometry tests fix how sky offsets in
 * arcseconds land on the image axes for each rotation, mirroring, rotator angle and pier side. The
 * camera tests share one virtual clock and one connected mount. Frames are rendered into 8-bit
 * gray buffers, measured by StarsiftFilter and compared with the truth the camera reports, while
 * guide pulses on the mount and advances of the clock move the star between frames.
 */
#include "simulator/sim_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "platform/virtual_clock.h"
#include "simulator/sim_camera_options.h"
#include "simulator/sim_image_geometry.h"
#include "simulator/sim_mount.h"
#include "starsift/filter/starsift_filter.h"

namespace corvale::sim {
namespace {

constexpr std::int64_t kStartUnixMs = 1710892800000;  // 2024-03-20 00:00 UTC
// The sidereal rate in arcseconds per second. The guide pulses below move at half of it.
constexpr double kSiderealArcsecPerSec = 15.041067178669106;

TEST(SimCameraOptionsTest, SettingsByKey) {
    SimCameraOptions o;
    std::string error;
    for (const char* text :
         {"scale", "rotation", "parity", "rotator", "flip_rotates", "fwhm", "flux", "background",
          "read_noise", "photon_noise", "saturation", "hot_pixels", "seeing", "fps", "seed",
          "width", "height", "star_x", "star_y"}) {
        EXPECT_TRUE(IsSimCameraOptionKey(text)) << text;
    }
    EXPECT_TRUE(SetSimCameraOption(o, "scale", "1.25", &error)) << error;
    // Spaces around keys and values are trimmed, and the key's capital R is accepted.
    EXPECT_TRUE(SetSimCameraOption(o, " Rotation ", " 355 ", &error)) << error;
    EXPECT_TRUE(SetSimCameraOption(o, "parity", "mirrored", &error)) << error;
    EXPECT_TRUE(SetSimCameraOption(o, "photon_noise", "off", &error)) << error;
    // 4000000000 does not fit in a signed 32-bit int, yet it is taken as a seed.
    EXPECT_TRUE(SetSimCameraOption(o, "seed", "4000000000", &error)) << error;
    // "auto" is stored as NaN.
    EXPECT_TRUE(SetSimCameraOption(o, "star_x", "auto", &error)) << error;
    EXPECT_DOUBLE_EQ(o.arcsecPerPixel, 1.25);
    EXPECT_DOUBLE_EQ(o.westAngleDeg, 355);
    EXPECT_TRUE(o.mirrored);
    EXPECT_FALSE(o.photonNoise);
    EXPECT_EQ(o.seed, 4000000000u);
    EXPECT_TRUE(std::isnan(o.starX));
}

TEST(SimCameraOptionsTest, BadSettingsChangeNothingAndKeysDoNotClashWithTheMount) {
    // The bad settings are: a zero or non-numeric scale, a parity that is not a known word, a
    // width that is not whole, a saturation above 255, a negative seed, a zero fps, an unknown
    // key, a NaN seeing and an empty value.
    const std::pair<const char*, const char*> bad[] = {
        {"scale", "0"},        {"scale", "fast"}, {"parity", "2"}, {"width", "640.5"},
        {"saturation", "300"}, {"seed", "-1"},    {"fps", "0"},    {"nope", "1"},
        {"seeing", "nan"},     {"hot_pixels", ""}};
    for (const auto& [key, value] : bad) {
        // Fresh options for each setting show that a failing call changed nothing: the scale stays
        // NaN and the width stays 640.
        SimCameraOptions o;
        std::string error;
        EXPECT_FALSE(SetSimCameraOption(o, key, value, &error)) << key << "=" << value;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(std::isnan(o.arcsecPerPixel));
        EXPECT_EQ(o.width, 640);
    }
    // No mount option key is also a camera key, so one setting cannot be claimed by both.
    for (const SimOptionHelp& help : SimMountOptionHelp()) {
        EXPECT_FALSE(IsSimCameraOptionKey(help.key)) << help.key;
    }
}

// The orientation convention of the program's calibration: West at the rotation, North 90
// degrees further (towards +y) unless mirrored; a mount pointing East shows the star West of
// home, one pointing North shows it South; the tube west of the pier turns the image round.
TEST(SimImageGeometryTest, SkyOffsetsLandOnTheImageAxes) {
    struct Case {
        double rotation;
        bool mirrored;
        double rotator;
        bool pierWest;
        double westAngle;
        double westX, westY, northX, northY;
    };
    // The rows show each effect alone. Mirroring flips North only, rotation 90 turns West to +y,
    // and the west pier adds 180. Rotation 350 plus rotator 20 wraps round to a West angle of 10.
    const Case cases[] = {
        {0, false, 0, false, 0, 1, 0, 0, 1},
        {0, true, 0, false, 0, 1, 0, 0, -1},
        {90, false, 0, false, 90, 0, 1, -1, 0},
        {0, false, 0, true, 180, -1, 0, 0, -1},
        {350, false, 20, false, 10, std::cos(10 * M_PI / 180), std::sin(10 * M_PI / 180),
         -std::sin(10 * M_PI / 180), std::cos(10 * M_PI / 180)},
    };
    for (const Case& c : cases) {
        SimCameraOptions o;
        // At 2"/px the 10" offset is 5 px and the 4" offset is 2 px.
        o.arcsecPerPixel = 2;
        o.westAngleDeg = c.rotation;
        o.mirrored = c.mirrored;
        o.rotatorDeg = c.rotator;
        const SimImageGeometry g(o, c.pierWest);
        EXPECT_NEAR(g.WestAngleDeg(), c.westAngle, 1e-9);
        EXPECT_NEAR(g.WestX(), c.westX, 1e-12);
        EXPECT_NEAR(g.WestY(), c.westY, 1e-12);
        EXPECT_NEAR(g.NorthX(), c.northX, 1e-12);
        EXPECT_NEAR(g.NorthY(), c.northY, 1e-12);
        // 10" East of the star: the star is 5 px West of home; 4" North: 2 px South.
        const SimImagePoint east = g.StarFor(10, 0);
        // Offsets are measured from the home position (320, 240).
        EXPECT_NEAR(east.x - 320, 5 * c.westX, 1e-9);
        EXPECT_NEAR(east.y - 240, 5 * c.westY, 1e-9);
        const SimImagePoint north = g.StarFor(0, 4);
        EXPECT_NEAR(north.x - 320, -2 * c.northX, 1e-9);
        EXPECT_NEAR(north.y - 240, -2 * c.northY, 1e-9);
        // ImageToSky undoes StarFor: the pixel offset of a mount 10" East maps back to 10" West
        // and 0" North.
        const SimSkyOffset back = g.ImageToSky(east.x - 320, east.y - 240);
        EXPECT_NEAR(back.west, 10, 1e-9);
        EXPECT_NEAR(back.north, 0, 1e-9);
    }
}

class SimCameraTest : public ::testing::Test {
protected:
    // The mount is connected here because the pulse tests need a connected mount.
    SimCameraTest() : clock_(VirtualClock::Start{1000, kStartUnixMs, 0}), mount_(clock_, Mount()) {
        EXPECT_TRUE(mount_.SetConnected(true).Ok());
    }

    static SimMountOptions Mount() {
        SimMountOptions o;
        o.raHours = 5;
        o.decDeg = 0;
        return o;
    }

    static SimCameraOptions Camera() {
        SimCameraOptions o;
        o.arcsecPerPixel = 1;
        o.westAngleDeg = 30;
        // Zero seeing means no per-frame jitter, so the star sits exactly where it is asked to be.
        o.seeingArcsec = 0;
        return o;
    }

    // The engine's position of the star in one frame (stack of one).
    starsift::FrameMeasurement Measure(const std::vector<std::uint8_t>& gray, int width,
                                       int height) {
        starsift::EngineEnvironment environment;
        // The engine's clock is held at 0, so its result depends only on the frame.
        environment.milliseconds = [] { return 0u; };
        starsift::StarsiftFilter filter(environment);
        EXPECT_EQ(filter.ConfigureInput(starsift::PixelFormat::Gray8, width, height),
                  starsift::S_OK);
        // A stack of one makes the measurement come from this frame alone.
        filter.SetStacking(1, 1.0f, 20, 10);
        // The engine writes four bytes per input pixel.
        std::vector<std::uint8_t> out(gray.size() * 4);
        starsift::InputFrame input;
        input.data = gray.data();
        input.size = gray.size();
        input.width = width;
        input.height = height;
        starsift::OutputFrame output;
        output.data = out.data();
        output.size = out.size();
        starsift::FrameMeasurement measurement;
        EXPECT_EQ(filter.ProcessFrame(input, output, &measurement), starsift::S_OK);
        return measurement;
    }

    VirtualClock clock_;
    SimMount mount_;
};

TEST_F(SimCameraTest, TheEngineFindsTheStarWhereTheCameraPutIt) {
    // Whole, fractional and quarter-pixel positions must all be found within 0.15 px.
    for (const double x : {320.0, 100.3, 517.75}) {
        for (const double y : {240.0, 60.6, 401.25}) {
            SimCameraOptions o = Camera();
            o.starX = x;
            o.starY = y;
            SimCamera camera(clock_, mount_, o);
            std::vector<std::uint8_t> gray(camera.FrameBytes());
            const SimFrameTruth truth = camera.RenderNextFrame(gray);
            EXPECT_EQ(truth.frameIndex, 0);
            EXPECT_DOUBLE_EQ(truth.star.x, x);
            EXPECT_DOUBLE_EQ(truth.star.y, y);
            const starsift::FrameMeasurement m = Measure(gray, camera.Width(), camera.Height());
            EXPECT_NEAR(m.x, x, 0.15) << x << "," << y;
            EXPECT_NEAR(m.y, y, 0.15) << x << "," << y;
            EXPECT_NEAR(m.fwhm, 3.0, 0.8);  // 3" at 1"/px
        }
    }
}

TEST_F(SimCameraTest, SkyNoiseSaturationAndHotPixels) {
    SimCameraOptions o = Camera();
    o.background = 40;
    o.readNoise = 3;
    o.starFlux = 50000;  // far brighter than 8 bits hold
    o.saturation = 200;
    o.hotPixels = 25;
    SimCamera camera(clock_, mount_, o);
    // Poisson sky of 40 with read noise 3: sd = sqrt(40 + 9) = 7.
    EXPECT_NEAR(camera.Sky().Mean(), 40, 0.1);
    EXPECT_NEAR(camera.Sky().Deviation(), 7, 0.1);

    std::vector<std::uint8_t> first(camera.FrameBytes());
    std::vector<std::uint8_t> second(camera.FrameBytes());
    camera.RenderNextFrame(first);
    clock_.Advance(100);
    camera.RenderNextFrame(second);
    // The brightest pixel is clipped to the saturation level of 200.
    EXPECT_EQ(*std::max_element(first.begin(), first.end()), 200);
    // Index 240 * 640 + 320 is pixel (320, 240) in a row-major frame 640 wide, which is where the
    // star sits by default.
    EXPECT_EQ(first[240 * 640 + 320], 200);  // the star's core clips
    EXPECT_NE(first, second);                // fresh noise every frame
    int hotInBoth = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        hotInBoth += first[i] == 200 && second[i] == 200 ? 1 : 0;
    }
    // At least 25 pixels read 200 in both frames.
    EXPECT_GE(hotInBoth, 25);  // hot pixels stay in place (plus the clipped star core)
    // Away from the star the sky holds its level.
    const double rowMean =
        std::accumulate(first.begin() + 10 * 640, first.begin() + 11 * 640, 0.0) / 640;
    EXPECT_NEAR(rowMean, 40, 3);

    // The auto flux gives an unsaturated star of peak about 160 above the sky.
    SimCameraOptions automatic = Camera();
    SimCamera dim(clock_, mount_, automatic);
    std::vector<std::uint8_t> gray(dim.FrameBytes());
    dim.RenderNextFrame(gray);
    EXPECT_NEAR(gray[240 * 640 + 320], 180, 25);
}

TEST_F(SimCameraTest, AbsurdImageScalesRenderAClampedStar) {
    // What a setup with an absurd aperture or pixel size would ask for.
    for (const double scale : {1e-38, 0.0, 3.4e38}) {
        SimCameraOptions o = Camera();
        o.arcsecPerPixel = scale;
        o.seeingArcsec = 1;
        SimCamera camera(clock_, mount_, o);
        EXPECT_TRUE(std::isfinite(camera.SigmaPixels())) << scale;
        EXPECT_GE(camera.SigmaPixels(), 0.4) << scale;
        EXPECT_LE(camera.SigmaPixels(), 1000) << scale;
        std::vector<std::uint8_t> gray(camera.FrameBytes());
        EXPECT_EQ(camera.RenderNextFrame(gray).frameIndex, 0) << scale;
    }
}

TEST_F(SimCameraTest, FramesAreTimedAndRepeatableForASeed) {
    SimCameraOptions o = Camera();
    o.framesPerSecond = 3;
    o.seeingArcsec = 1.5;
    // a and b share a seed and must give identical frames, while c, with seed 2, must differ.
    SimCamera a(clock_, mount_, o);
    SimCamera b(clock_, mount_, o);
    o.seed = 2;
    SimCamera c(clock_, mount_, o);
    std::vector<std::uint8_t> ga(a.FrameBytes()), gb(a.FrameBytes()), gc(a.FrameBytes());
    const std::int64_t start = clock_.ProcessClockMs();
    std::vector<std::int64_t> times;
    double sumSq = 0;
    const int frames = 600;
    for (int i = 0; i < frames; ++i) {
        // Each frame's due time is taken relative to the start. At 3 frames per second these are
        // 0, 333, 667 and 1000 ms, the thirds rounded.
        times.push_back(a.NextFrameTimeMs() - start);
        const SimFrameTruth ta = a.RenderNextFrame(ga);
        const SimFrameTruth tb = b.RenderNextFrame(gb);
        c.RenderNextFrame(gc);
        ASSERT_EQ(ga, gb);
        EXPECT_DOUBLE_EQ(ta.seen.x, tb.seen.x);
        // The gap between where the star is seen and where it truly is collects the seeing jitter,
        // whose per-axis RMS should be about 1.5".
        sumSq += (ta.seen.x - ta.star.x) * (ta.seen.x - ta.star.x);
    }
    EXPECT_NE(ga, gc);
    EXPECT_EQ(times[1], 333);
    EXPECT_EQ(times[2], 667);
    EXPECT_EQ(times[3], 1000);
    EXPECT_NEAR(std::sqrt(sumSq / frames), 1.5, 0.15);  // seeing RMS per axis
    EXPECT_EQ(a.FramesRendered(), frames);

    std::vector<std::uint8_t> wrong(10);
    // A buffer of the wrong size renders nothing, returns frame index -1 and leaves the frame
    // count unchanged.
    EXPECT_EQ(a.RenderNextFrame(wrong).frameIndex, -1);
    EXPECT_EQ(a.FramesRendered(), frames);
}

// Pulses move the mount; the next frames show the star moved along the calibration axes at the
// guide rates, and the truth carries the pointing error. A meridian flip turns the picture.
TEST_F(SimCameraTest, GuidePulsesMoveTheStarAlongTheSkyAxes) {
    SimCamera camera(clock_, mount_, Camera());
    // The geometry used is the one for the tube east of the pier.
    const SimImageGeometry g = camera.GeometryFor(false);
    ASSERT_TRUE(mount_.PulseGuide(kSimGuideEast, 2000).Ok());
    clock_.Advance(2000);
    // 2 s at half the sidereal rate is 0.5 * 15.041 * 2, or about 15.04".
    const double moved = 0.5 * kSiderealArcsecPerSec * 2;  // 15"
    SimFrameTruth t = camera.TruthAt(clock_.ProcessClockMs());
    EXPECT_NEAR(t.eastArcsec, moved, 1e-6);
    EXPECT_NEAR(t.star.x - 320, moved * g.WestX(), 1e-6);
    EXPECT_NEAR(t.star.y - 240, moved * g.WestY(), 1e-6);

    // The 1 s South pulse moves half as far, as a negative North offset.
    ASSERT_TRUE(mount_.PulseGuide(kSimGuideSouth, 1000).Ok());
    clock_.Advance(1000);
    t = camera.TruthAt(clock_.ProcessClockMs());
    EXPECT_NEAR(t.northArcsec, -moved / 2, 1e-6);
    EXPECT_NEAR(t.star.x - 320, moved * g.WestX() + moved / 2 * g.NorthX(), 1e-6);
    EXPECT_NEAR(t.star.y - 240, moved * g.WestY() + moved / 2 * g.NorthY(), 1e-6);
    // Half way through the pulse, the past is still known.
    const SimFrameTruth half = camera.TruthAt(clock_.ProcessClockMs() - 500);
    EXPECT_NEAR(half.northArcsec, -moved / 4, 1e-6);

    // The flip adds 180 degrees to the 30-degree rotation, giving 210, and negates both pixel
    // offsets.
    mount_.SetPierWest(true);
    const SimFrameTruth flipped = camera.TruthAt(clock_.ProcessClockMs());
    EXPECT_TRUE(flipped.pierWest);
    EXPECT_NEAR(flipped.westAngleDeg, 210, 1e-9);
    EXPECT_NEAR(flipped.star.x - 320, -(t.star.x - 320), 1e-6);
    EXPECT_NEAR(flipped.star.y - 240, -(t.star.y - 240), 1e-6);
}

}  // namespace
}  // namespace corvale::sim
