// Clouds on the simulated sky: the schedule text, and the star's light in video frames and in
// exposures of the served sky.

#include "simulator/sim_clouds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/virtual_clock.h"
#include "simulator/sim_camera.h"
#include "simulator/sim_observatory.h"
#include "simulator/sim_observatory_options.h"

namespace corvale::sim {
namespace {

// A schedule is a comma-separated list of START:DURATION[:TRANSMISSION] in seconds, and spaces
// around it are ignored. "120:30" has no third field and blocks the star fully from 120 s up to,
// but not including, 150 s. "400:60:0.25" passes a quarter of the light from 400 s to 460 s.
TEST(SimCloudsTest, ScheduleTexts) {
    std::string error;
    const auto clouds = ParseSimClouds(" 120:30, 400:60:0.25 ", &error);
    ASSERT_TRUE(clouds) << error;
    ASSERT_EQ(clouds->size(), 2u);
    EXPECT_DOUBLE_EQ(SimCloudTransmission(*clouds, 119.9), 1.0);
    EXPECT_DOUBLE_EQ(SimCloudTransmission(*clouds, 120.0), 0.0);
    EXPECT_DOUBLE_EQ(SimCloudTransmission(*clouds, 149.9), 0.0);
    EXPECT_DOUBLE_EQ(SimCloudTransmission(*clouds, 150.0), 1.0);
    EXPECT_DOUBLE_EQ(SimCloudTransmission(*clouds, 430.0), 0.25);
    // Both "none" and empty text parse to an empty schedule. The dereference relies on this.
    EXPECT_TRUE(ParseSimClouds("none", &error)->empty());
    EXPECT_TRUE(ParseSimClouds("", &error)->empty());
    // The rejected texts are a lone start, a zero duration, a negative start, four fields, a
    // transmission above 1, non-numbers and a trailing comma. Each error message names the
    // expected format.
    for (const char* bad : {"120", "120:0", "-5:10", "1:2:3:4", "10:5:1.5", "a:b", "10:5,"}) {
        EXPECT_FALSE(ParseSimClouds(bad, &error)) << bad;
        EXPECT_NE(error.find("START:DURATION"), std::string::npos) << bad;
    }
    SimCameraOptions options;
    EXPECT_TRUE(SetSimCameraOption(options, "clouds", "10:5", &error)) << error;
    EXPECT_EQ(options.clouds.size(), 1u);
    // The rejected value leaves the one cloud set before it in place.
    EXPECT_FALSE(SetSimCameraOption(options, "clouds", "10", &error));
    EXPECT_EQ(options.clouds.size(), 1u);
}

// Subtracting the sky level from each byte leaves only the star's light. A frame of pure
// background sums to 0, and pixels below the sky count as negative.
double SumAboveSky(const std::vector<std::uint8_t>& gray, double sky) {
    return std::accumulate(gray.begin(), gray.end(), 0.0,
                           [sky](double sum, std::uint8_t v) { return sum + (v - sky); });
}

// The first cloud is opaque from 1 s to 2 s, and the second halves the light from 3 s to 4 s.
// Noise and seeing are off so that the sums are exact.
TEST(SimCloudsTest, TheStarFadesInFramesAndExposuresAndComesBack) {
    VirtualClock clock;
    SimObservatoryOptions options;
    options.camera.width = 64;
    options.camera.height = 64;
    options.camera.photonNoise = false;
    options.camera.readNoise = 0;
    options.camera.seeingArcsec = 0;
    std::string error;
    ASSERT_TRUE(SetSimObservatoryOption(options, "clouds=1:1,3:1:0.5", &error)) << error;
    SimMount mount(clock, options.mount);
    SimCamera camera(clock, mount, options.camera);
    SimObservatory sky(clock, options);
    std::vector<std::uint8_t> gray(camera.FrameBytes());
    const double sky20 = options.camera.background;
    // Renders frames in order until the next frame reaches the given time, then renders that frame
    // and sums it. Calls must therefore come in increasing time.
    auto frameAt = [&](double seconds) {
        while (camera.NextFrameTimeMs() < static_cast<std::int64_t>(seconds * 1000)) {
            camera.RenderNextFrame(gray);
        }
        camera.RenderNextFrame(gray);
        return SumAboveSky(gray, sky20);
    };
    // Exposure start times count from the sky's origin. The 100 ms duration matches the per-pixel
    // background subtracted here.
    auto exposureAt = [&](double seconds) {
        SimExposureSettings s;
        s.startMs = sky.OriginMs() + static_cast<std::int64_t>(seconds * 1000);
        s.durationMs = 100;
        s.numX = 64;
        s.numY = 64;
        const SimExposureImage image = sky.Expose(s);
        double sum = 0;
        for (std::int32_t v : image.adu) {
            sum += v - sky20;
        }
        return sum;
    };
    // The times fall before the first cloud, inside the opaque one, after it clears, and inside
    // the half one.
    const double clear = frameAt(0.5);
    EXPECT_GT(clear, 1000);
    EXPECT_NEAR(frameAt(1.5), 0, 1);
    EXPECT_NEAR(frameAt(2.5), clear, clear * 0.02);
    EXPECT_NEAR(frameAt(3.5), clear * 0.5, clear * 0.02);
    // The served exposures must follow the same schedule as the video frames: clear, opaque, then
    // half light.
    const double clearExposure = exposureAt(0.2);
    EXPECT_NEAR(exposureAt(1.2), 0, 1);
    EXPECT_NEAR(exposureAt(3.2), clearExposure * 0.5, clearExposure * 0.02);
}

}  // namespace
}  // namespace corvale::sim
