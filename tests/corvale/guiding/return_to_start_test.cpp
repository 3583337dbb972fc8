// After a calibration run the star goes back to where the run found it, before anything else
// starts; guiding started on the way takes over; a way back that cannot end keeps the
// calibration and says why.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/corvale/guiding/session_fixture.h"

namespace corvale {
namespace {

// What observers hear, in order.
class EventRecorder final : public GuidingEventListener {
public:
    void OnGuidingStarted(double x, double y) override {
        events.push_back("guiding");
        targetX = x;
        targetY = y;
    }
    void OnCalibrationEnded(bool completed, std::string_view reason) override {
        events.push_back(completed ? "calibrated" : "failed: " + std::string(reason));
    }
    std::vector<std::string> events;
    double targetX = 0;
    double targetY = 0;
};

class ReturnToStartTest : public test::SessionFixture {
protected:
    ReturnToStartTest() {
        sky.SetSky(35, false, 1.0);
        sky.seeingSigmaPx = 0.2;
        session.SetEventListener(&events);
    }

    double FromStart() const {
        const auto [x, y] = sky.StarPosition();
        return std::hypot(x - startX_, y - startY_);
    }

    // Starts a run and stops once the star is on its way back.
    void CalibrateUntilReturning() {
        const auto [x, y] = sky.StarPosition();
        startX_ = x;
        startY_ = y;
        session.FullCalibrate();
        ASSERT_TRUE(
            scheduler.RunUntil([this] { return session.CalibrationRun().Returning(); }, 600'000));
    }

    EventRecorder events;
    double startX_ = 0;
    double startY_ = 0;
};

TEST_F(ReturnToStartTest, TheStarEndsWhereItStartedAndGuidingHoldsItThere) {
    CalibrateUntilReturning();
    EXPECT_TRUE(calibrationBox.IsOpen());
    EXPECT_GT(FromStart(), 5.0);  // the calibration left it well away
    ASSERT_TRUE(scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 600'000));
    scheduler.RunPending();
    EXPECT_LT(FromStart(), 0.5);
    EXPECT_EQ(calibrationBox.LastResult(), kProgressDone);
    EXPECT_EQ(calibrationBox.ProgressHistory(), (std::vector<int>{10, 20, 50, 70, 90, 95}));
    EXPECT_EQ(events.events, std::vector<std::string>{"calibrated"});
    EXPECT_TRUE(State().Calibrated);
    EXPECT_FALSE(State().CalibrationInProgress);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCalibrationStep));

    // Guiding locks on the start itself, not on where the way back happened to stop.
    session.GuideCommand();
    ASSERT_TRUE(State().Guiding);
    EXPECT_NEAR(events.targetX, startX_, 0.2);
    EXPECT_NEAR(events.targetY, startY_, 0.2);
    scheduler.RunFor(30'000);
    EXPECT_LT(FromStart(), 0.5);
}

TEST_F(ReturnToStartTest, GuideDuringTheWayBackTakesOverOnTheStart) {
    CalibrateUntilReturning();
    scheduler.RunFor(1500);
    ASSERT_TRUE(session.CalibrationRun().Returning());
    session.GuideCommand();
    EXPECT_TRUE(State().Guiding);
    EXPECT_FALSE(session.CalibrationRun().Returning());
    EXPECT_FALSE(calibrationBox.IsOpen());
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCalibrationStep));
    // The run is over, completed, before guiding begins.
    EXPECT_EQ(events.events, (std::vector<std::string>{"calibrated", "guiding"}));
    EXPECT_NEAR(events.targetX, startX_, 0.2);
    EXPECT_NEAR(events.targetY, startY_, 0.2);
    scheduler.RunFor(60'000);
    scheduler.RunPending();
    EXPECT_EQ(events.events.size(), 2u);  // nothing is reported twice
    EXPECT_LT(FromStart(), 0.5);
}

TEST_F(ReturnToStartTest, AWayBackThatCannotEndKeepsTheCalibration) {
    struct Case {
        const char* name;
        bool hideStar;
        bool freezeStar;
        const char* says;
    };
    const Case cases[] = {
        {"star lost", true, false, "no guide star was found"},
        {"mount not following", false, true, "the mount does not follow"},
    };
    for (const Case& k : cases) {
        sky.starVisible = true;
        sky.starFrozen = false;
        events.events.clear();
        CalibrateUntilReturning();
        const double left = FromStart();
        sky.starVisible = !k.hideStar;
        sky.starFrozen = k.freezeStar;
        ASSERT_TRUE(scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 600'000))
            << k.name;
        scheduler.RunPending();
        EXPECT_TRUE(Prompted("The star did not get back to where the calibration started"))
            << k.name;
        bool said = false;
        for (const std::string& text : prompt.Texts()) {
            said = said || text.find(k.says) != std::string::npos;
        }
        EXPECT_TRUE(said) << k.name;
        EXPECT_EQ(events.events, std::vector<std::string>{"calibrated"}) << k.name;
        EXPECT_TRUE(State().Calibrated) << k.name;
        EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCalibrationStep)) << k.name;
        const std::size_t pulses = sky.pulses.size();
        scheduler.RunFor(5000);
        EXPECT_EQ(sky.pulses.size(), pulses) << k.name;

        EXPECT_GT(left, 5.0) << k.name;
        if (!k.hideStar) {
            continue;  // the frozen picture no longer shows where the mount went
        }
        // Guiding then starts where the star is, not on a start it never got back to.
        sky.starVisible = true;
        scheduler.RunFor(1000);
        session.GuideCommand();
        ASSERT_TRUE(State().Guiding) << k.name;
        const auto [x, y] = sky.StarPosition();
        EXPECT_LT(std::hypot(events.targetX - x, events.targetY - y), 1.5) << k.name;
        EXPECT_GT(std::hypot(events.targetX - startX_, events.targetY - startY_), 5.0);
        session.GuideCommand();
    }
}

TEST_F(ReturnToStartTest, CancelOnTheWayBackKeepsTheNewCalibration) {
    Data().Rotation = 200;  // an old calibration far from the sky's 35 degrees
    CalibrateUntilReturning();
    calibrationBox.Cancel();
    scheduler.RunFor(1000);
    EXPECT_FALSE(session.CalibrationRun().Returning());
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kCalibrationStep));
    EXPECT_EQ(events.events, std::vector<std::string>{"calibrated"});
    EXPECT_NEAR(std::remainder(Data().Rotation - 35.0, 360.0), 0.0, 2.0);
    EXPECT_TRUE(State().Calibrated);
}

}  // namespace
}  // namespace corvale
