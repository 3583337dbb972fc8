// Calibrating on the simulated sky leaves the pointing where it was: the truth of the
// simulator, through the program's own command line in virtual time.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "corvale/headless/headless_runner.h"
#include "tests/corvale/headless/simulated_fixture.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

class ReturnToStartSkyTest : public ::testing::Test {
protected:
    ReturnToStartSkyTest() : cwd_(std::filesystem::current_path()) {}
    ~ReturnToStartSkyTest() override {
        std::error_code ignored;
        std::filesystem::current_path(cwd_, ignored);
    }

    // A run on the sky of the comparison (1.5"/px, 3 px stars, seeing 1", periodic error),
    // on a smaller camera; the summary as JSON.
    nlohmann::json Run(std::vector<std::string> extra) {
        std::vector<std::string> arguments = {
            "--headless", "--simulate", "--calibrate",    "--guide",           "120",
            "--folder",   tmp / "run",  "--summary-json", tmp / "summary.json"};
        for (const char* sim : {"seed=11", "scale=1.5", "fwhm=3", "pe_amplitude=10",
                                "pe_period=480", "seeing=1", "width=320", "height=240"}) {
            arguments.push_back("--sim");
            arguments.push_back(sim);
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        out.str("");
        err.str("");
        const int status = RunHeadless(arguments, out, err);
        EXPECT_EQ(status, kHeadlessOk) << out.str() << err.str();
        return nlohmann::json::parse(test::ReadFile(tmp / "summary.json"));
    }

    std::filesystem::path cwd_;
    test::TempFolder tmp;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ReturnToStartSkyTest, CalibrationEndsAndGuidesOnTheStartingPointing) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"plain", {}},
        {"Dec backlash 10\"", {"--sim", "dec_backlash=10"}},
        {"drift", {"--sim", "drift_ra=3", "--sim", "drift_dec=2"}},
    };
    for (const Case& k : cases) {
        const nlohmann::json s = Run(k.extra);
        ASSERT_TRUE(s["calibration"]["completed"]) << k.name << out.str();
        const double atEnd = s["calibration"]["true"]["offsetFromStart"]["total"];
        const double guiding = s["guiding"]["trueMeanOffsetFromStart"]["total"];
        EXPECT_LT(atEnd, 1.0) << k.name << out.str();
        EXPECT_LT(guiding, 1.0) << k.name << out.str();
        // The fresh setup was given the sky's scale: no calibration factor warning.
        EXPECT_NEAR(s["calibration"]["calFactor"].get<double>(), 1.0, 0.1) << k.name;
        EXPECT_EQ(err.str().find("Calibration Factor is far"), std::string::npos) << k.name;
        EXPECT_NE(err.str().find("image scale 1.500\"/px"), std::string::npos) << err.str();
    }
}

TEST_F(ReturnToStartSkyTest, SwitchedOffTheStarStaysWhereTheCalibrationLeftIt) {
    const nlohmann::json s = Run({"--no-return-to-start"});
    ASSERT_TRUE(s["calibration"]["completed"]);
    // The return leg of the calibration stops within a quarter of the frame's half size.
    EXPECT_GT(s["calibration"]["true"]["offsetFromStart"]["total"].get<double>(), 10.0);
    EXPECT_GT(s["guiding"]["trueMeanOffsetFromStart"]["total"].get<double>(), 10.0);
}

// What the command line sets stays; the scale is met with what it leaves free.
TEST_F(ReturnToStartSkyTest, ExplicitOpticsWinOverTheSkysScale) {
    Run({"--set", "PixSize=5", "--guide", "0"});
    EXPECT_NE(err.str().find("focal length 688 mm for the pixel size 5.00 um"), std::string::npos)
        << err.str();
    Run({"--set", "PixSize=5", "--set", "FNum=8", "--guide", "0"});
    EXPECT_NE(err.str().find("not applied: PixSize and FNum are set"), std::string::npos)
        << err.str();
}

// GUIDE pressed on the way back: one loop at a time, and guiding holds the start.
using WayBackSkyTest = test::SimulatedFixture;

TEST_F(WayBackSkyTest, GuideDuringTheWayBackTakesOverOnTheSimulatedSky) {
    SimulatedSessionConfig config = test::QuickConfig();
    config.mount.decBacklashArcsec = 10;
    config.mount.periodicAmplitudeArcsec = 10;
    config.mount.periodicPeriodSeconds = 480;
    auto session = Make(config);
    ASSERT_TRUE(session);
    const auto pointing = [&session] {
        return session->Camera().TruthAt(session->Clock().ProcessClockMs());
    };
    const sim::SimFrameTruth start = pointing();
    session->Session().FullCalibrate();
    ASSERT_TRUE(session->Scheduler().RunUntil(
        [&session] { return session->Session().CalibrationRun().Returning(); }, 600'000));
    session->Run(2);
    ASSERT_TRUE(session->StartGuiding());
    EXPECT_FALSE(session->Session().CalibrationRun().Returning());
    EXPECT_FALSE(session->CalibrationBox().IsOpen());
    EXPECT_EQ(session->CalibrationBox().LastResult(), kProgressDone);
    session->Run(120);
    EXPECT_FALSE(session->Scheduler().IsTimerRunning(TimerId::kCalibrationStep));
    const sim::SimFrameTruth now = pointing();
    EXPECT_LT(std::hypot(now.eastArcsec - start.eastArcsec, now.northArcsec - start.northArcsec),
              1.0);
}

}  // namespace
}  // namespace corvale
