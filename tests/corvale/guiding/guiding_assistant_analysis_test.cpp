#include "corvale/guiding/guiding_assistant_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "corvale/guiding/guide_recommendation.h"
#include "tests/corvale/guiding/setup_fixture.h"

namespace corvale {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A star watched without guiding: white seeing per axis, drift, and a sinusoidal RA error,
// all in arc-seconds along West and North, seen through the given axes.
struct Sky {
    double seeing = 1.0;  // RMS per axis of one frame
    double driftRa = 0;   // arc-seconds per minute
    double driftDec = 0;
    double periodicAmplitude = 0;  // half the peak to peak
    double periodicPeriod = 480;
    double fps = 10;
    double seconds = 120;
    std::uint32_t seed = 3;
};

std::vector<FrameStar> Watch(const Sky& sky, const AssistantAxes& axes) {
    std::mt19937 random(sky.seed);
    std::normal_distribution<double> noise(0.0, sky.seeing);
    std::vector<FrameStar> samples;
    const int frames = static_cast<int>(sky.seconds * sky.fps) + 1;
    for (int i = 0; i < frames; ++i) {
        const double t = i / sky.fps;
        const double west = sky.driftRa * t / 60 +
                            sky.periodicAmplitude * std::sin(2 * kPi * t / sky.periodicPeriod) +
                            noise(random);
        const double north = sky.driftDec * t / 60 + noise(random);
        // Pixels from the sky offsets: the axes are orthonormal.
        const double s = axes.arcsecPerPixel;
        FrameStar star;
        star.frame = 100 + i;
        star.time = 5000 + t;
        star.found = true;
        star.x = 300 + (west * axes.westX + north * axes.northX) / s;
        star.y = 200 + (west * axes.westY + north * axes.northY) / s;
        star.fwhm = 2.0;
        samples.push_back(star);
    }
    return samples;
}

AssistantAxes TurnedAxes() {
    AssistantAxes axes;
    axes.calibrated = true;
    const double w = 30 * kPi / 180;
    axes.westX = std::cos(w);
    axes.westY = std::sin(w);
    axes.northX = -std::sin(w);  // North 90 degrees on from West
    axes.northY = std::cos(w);
    axes.arcsecPerPixel = 1.5;
    axes.declinationDeg = 30;
    axes.wormPeriodSeconds = 480;
    return axes;
}

// The estimators against the truth they were given, within a few standard errors of their
// sample sizes (1201 or 5001 frames).
TEST(GuidingAssistantAnalysisTest, MeasuresSeeingDriftAndPeriodicErrorOnTheSkyAxes) {
    struct Case {
        Sky sky;
    };
    const Case cases[] = {
        {{1.0, 2.0, -3.0, 0.0, 480, 10, 120, 3}},
        {{2.0, 0.0, 1.0, 0.0, 480, 10, 120, 4}},
        // A whole worm period: drift and periodic error come apart.
        {{1.0, 1.5, 0.5, 8.0, 480, 10, 500, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sky.seeing);
        const AssistantAxes axes = TurnedAxes();
        const AssistantMeasurement m = AnalyseStarMotion(Watch(c.sky, axes), axes);
        ASSERT_TRUE(m.valid) << m.problem;
        EXPECT_TRUE(m.skyAxes);
        EXPECT_NEAR(m.frameRate, c.sky.fps, 1e-6);
        const double n = m.frames;
        for (int axis = 0; axis < 2; ++axis) {
            // Differences of neighbours: relative standard error about sqrt(3 / (4 n)).
            EXPECT_NEAR(m.seeingRms[axis], c.sky.seeing,
                        4 * c.sky.seeing * std::sqrt(3.0 / (4.0 * n)));
        }
        // A line's slope under white noise: sigma sqrt(12 / n) / T, per minute.
        const double slopeError = 60 * c.sky.seeing * std::sqrt(12.0 / n) / c.sky.seconds;
        EXPECT_NEAR(m.drift[0], c.sky.driftRa, 5 * slopeError + 0.02);
        EXPECT_NEAR(m.drift[1], c.sky.driftDec, 5 * slopeError);
        EXPECT_EQ(m.windowShorterThanWorm, c.sky.seconds < 480);
        // The seeing left in the smoothing moves the extremes by up to the noise floor.
        EXPECT_GT(m.periodicNoiseFloor, 0);
        EXPECT_NEAR(m.periodicPeakToPeak, 2 * c.sky.periodicAmplitude, m.periodicNoiseFloor);
        double polar = 0;
        ASSERT_TRUE(PolarErrorArcmin(c.sky.driftDec, 30, &polar));
        EXPECT_TRUE(m.polarKnown);
        // 3.81' per "/min at the equator, over cos 30 degrees here.
        EXPECT_NEAR(m.polarErrorArcmin, polar, 5 * slopeError * 3.81 / std::cos(kPi / 6));
        EXPECT_NEAR(m.starFwhmArcsec, 3.0, 1e-9);
    }
}

TEST(GuidingAssistantAnalysisTest, PolarErrorFollowsTheDecDriftAndTheDeclination) {
    double arcmin = 0;
    // 1"/min of Dec drift at the equator: 1" / (2 pi / 86164 s x 60 s) = 228.6" = 3.81'.
    ASSERT_TRUE(PolarErrorArcmin(1.0, 0, &arcmin));
    EXPECT_NEAR(arcmin, 3.809, 0.001);
    ASSERT_TRUE(PolarErrorArcmin(-1.0, 60, &arcmin));
    EXPECT_NEAR(arcmin, 2 * 3.809, 0.002);
    EXPECT_FALSE(PolarErrorArcmin(1.0, 88, &arcmin));
    EXPECT_FALSE(PolarErrorArcmin(1.0, -88, &arcmin));
}

TEST(GuidingAssistantAnalysisTest, WithoutACalibrationOnlyCameraAxesAndTooLittleIsSaid) {
    AssistantAxes axes;  // not calibrated: x and y
    axes.arcsecPerPixel = 2;
    Sky sky;
    sky.driftRa = 4;  // along x here
    const AssistantMeasurement m = AnalyseStarMotion(Watch(sky, axes), axes);
    ASSERT_TRUE(m.valid);
    EXPECT_FALSE(m.skyAxes);
    EXPECT_FALSE(m.polarKnown);
    EXPECT_FALSE(m.periodicKnown);
    EXPECT_NEAR(m.drift[0], 4, 0.1);
    ASSERT_FALSE(m.notes.empty());
    EXPECT_NE(m.notes[0].find("not calibrated"), std::string::npos);
    const std::vector<std::string> lines = AssistantReportLines(m, GuideRecommendation{});
    EXPECT_NE(lines[1].find(" x "), std::string::npos) << lines[1];

    // Lost frames are counted, and too few found ones measure nothing.
    std::vector<FrameStar> few = Watch(sky, axes);
    few.resize(15);
    few[3].found = false;
    const AssistantMeasurement none = AnalyseStarMotion(few, axes);
    EXPECT_FALSE(none.valid);
    EXPECT_NE(none.problem.find("14 frames"), std::string::npos) << none.problem;
    EXPECT_FALSE(RecommendGuideSettings(none, SetupData{}).valid);
}

// The same mount under four skies: the worse the seeing, the longer the stacks and the larger
// the smallest pulse; every value stays in its range and each guide step sees a fresh stack.
TEST(GuideRecommendationTest, FollowsTheSeeingAcrossSkies) {
    const AssistantAxes axes = TurnedAxes();
    SetupData setup;
    setup.Declination = 30;
    GuideRecommendation previous;
    for (const double seeing : {0.5, 1.0, 2.0, 3.0}) {
        SCOPED_TRACE(seeing);
        Sky sky;
        sky.seeing = seeing;
        sky.driftRa = 3;
        sky.driftDec = 2;
        sky.periodicAmplitude = 10;
        const AssistantMeasurement m = AnalyseStarMotion(Watch(sky, axes), axes);
        const GuideRecommendation r = RecommendGuideSettings(m, setup);
        ASSERT_TRUE(r.valid);
        ASSERT_EQ(r.settings.size(), 5u);
        EXPECT_EQ(r.settings[0].key, "StackTime");
        EXPECT_EQ(r.settings[4].key, "MinMove");
        EXPECT_GE(r.StackTime, 0.5f);
        EXPECT_LE(r.StackTime, 4.0f);
        EXPECT_GE(r.GuidePeriod, r.StackTime);
        EXPECT_GE(r.GuidePeriod, 1.0f);
        for (const float agg : {r.RAAgg, r.DecAgg}) {
            EXPECT_GE(agg, 0.4f);
            EXPECT_LE(agg, 1.0f);
        }
        EXPECT_GE(r.MinMove, 10.0f);
        EXPECT_LE(r.MinMove, 300.0f);
        if (previous.valid) {
            EXPECT_GE(r.StackTime, previous.StackTime);
            EXPECT_GE(r.MinMove, previous.MinMove);
        }
        previous = r;
    }
    // A steady mount under poor seeing: long stacks, gentle corrections.
    Sky calm;
    calm.seeing = 3;
    const GuideRecommendation gentle =
        RecommendGuideSettings(AnalyseStarMotion(Watch(calm, axes), axes), setup);
    EXPECT_GE(gentle.StackTime, 1.0f);
    EXPECT_LE(gentle.RAAgg, 0.6f);
}

TEST(GuideRecommendationTest, ApplyPutsTheValuesIntoTheSetup) {
    test::SetupHolder holder;
    GuideRecommendation r;
    r.StackTime = 2.3f;
    r.GuidePeriod = 2.5f;
    r.RAAgg = 0.55f;
    r.DecAgg = 0.65f;
    r.MinMove = 85;
    ApplyGuideRecommendation(r, holder.model);  // invalid: nothing changes
    EXPECT_FLOAT_EQ(holder.model.Data().StackTime, SetupData{}.StackTime);
    r.valid = true;
    ApplyGuideRecommendation(r, holder.model);
    const SetupData& data = holder.model.Data();
    EXPECT_FLOAT_EQ(data.StackTime, 2.3f);
    EXPECT_FLOAT_EQ(data.GuidePeriod, 2.5f);
    EXPECT_FLOAT_EQ(data.RAAgg, 0.55f);
    EXPECT_FLOAT_EQ(data.DecAgg, 0.65f);
    EXPECT_FLOAT_EQ(data.MinMove, 85.0f);
}

}  // namespace
}  // namespace corvale
