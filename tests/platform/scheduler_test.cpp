/*
 * Checks the schedulers, which run periodic and one-shot timers keyed by TimerId, posted tasks,
 * sleeps and nested loops. VirtualScheduler runs on a VirtualClock, so long stretches of time pass
 * at once and event times are exact. The tests cover ordering at equal times, callbacks that stop
 * or rearm their own timer, sleeps that block timers, the minimum period and RunUntil timeouts.
 * LoopScheduler is checked once for posted-task order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loop_scheduler.h"
#include "platform/virtual_scheduler.h"

namespace corvale {
namespace {

class VirtualSchedulerTest : public ::testing::Test {
protected:
    // Records "<what>@<virtual ms>".
    Scheduler::Callback Record(const std::string& what) {
        // The callback copies `what` and reads the time only when it fires.
        return [this, what] { events.push_back(what + "@" + std::to_string(scheduler.NowMs())); };
    }

    VirtualClock clock;
    // The clock is declared first so it exists before the scheduler is initialised from it.
    VirtualScheduler scheduler{clock};
    std::vector<std::string> events;
};

TEST_F(VirtualSchedulerTest, PeriodicTimersFireOnTheirPeriodsInArmingOrder) {
    scheduler.StartTimer(TimerId::kSessionTick, 500, Record("tick"));
    scheduler.StartTimer(TimerId::kGuideStep, 1000, Record("guide"));
    // At equal due times, the timer armed first fires first: tick before guide at 1000 and at
    // 2000.
    scheduler.RunFor(2000);
    EXPECT_EQ(events, (std::vector<std::string>{"tick@500", "tick@1000", "guide@1000", "tick@1500",
                                                "tick@2000", "guide@2000"}));
    EXPECT_EQ(scheduler.NowMs(), 2000u);
    // The clock's counter has moved along with the scheduler's time.
    EXPECT_EQ(clock.MillisecondCounter(), 2000u);
}

TEST_F(VirtualSchedulerTest, OneShotRunsOnceAndPostedTasksRunBeforeTimers) {
    scheduler.StartOneShot(TimerId::kPeriodicStep, 300, Record("once"));
    scheduler.StartTimer(TimerId::kSessionTick, 300, [this] {
        events.push_back("tick@" + std::to_string(scheduler.NowMs()));
        scheduler.Post(Record("posted"));
    });
    // At 300 the one-shot armed first fires before the tick. A task posted from a callback runs
    // right after that callback, before later timers.
    scheduler.RunFor(700);
    EXPECT_EQ(events, (std::vector<std::string>{"once@300", "tick@300", "posted@300", "tick@600",
                                                "posted@600"}));
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kPeriodicStep));
    EXPECT_TRUE(scheduler.IsTimerRunning(TimerId::kSessionTick));
}

TEST_F(VirtualSchedulerTest, CallbacksMayStopOrRestartTheirOwnTimer) {
    int calibrationSteps = 0;
    scheduler.StartTimer(TimerId::kCalibrationStep, 300, [&] {
        if (++calibrationSteps == 3) {
            // A timer may stop itself from inside its own callback, so only three steps run.
            scheduler.StopTimer(TimerId::kCalibrationStep);
        }
    });
    int guideSteps = 0;
    scheduler.StartTimer(TimerId::kGuideStep, 1000, [&] {
        ++guideSteps;
        events.push_back("guide@" + std::to_string(scheduler.NowMs()));
        // Rearming from inside its own callback replaces both callback and period. The new timer
        // first fires 2000 ms after 1000, at 3000.
        scheduler.StartTimer(TimerId::kGuideStep, 2000, Record("rearmed"));  // re-arm, new period
    });
    scheduler.RunFor(10000);
    EXPECT_EQ(calibrationSteps, 3);
    EXPECT_EQ(guideSteps, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"guide@1000", "rearmed@3000", "rearmed@5000",
                                                "rearmed@7000", "rearmed@9000"}));
}

TEST_F(VirtualSchedulerTest, SleepBlocksTimersWhichThenFireOnceWithoutCatchingUp) {
    scheduler.StartTimer(TimerId::kSessionTick, 500, Record("tick"));
    scheduler.StartOneShot(TimerId::kCenteringStep, 100, [this] {
        scheduler.Sleep(1700);  // blocks the thread from 100 to 1800
        events.push_back("woke@" + std::to_string(scheduler.NowMs()));
    });
    scheduler.RunFor(2500);
    // Ticks due at 500, 1000 and 1500 are blocked by the sleep. On waking at 1800 the tick fires
    // once, then keeps its period from there, giving 2300.
    EXPECT_EQ(events, (std::vector<std::string>{"woke@1800", "tick@1800", "tick@2300"}));
}

TEST_F(VirtualSchedulerTest, ZeroPeriodIsRaisedSoTheLoopCannotSpin) {
    int fired = 0;
    scheduler.StartTimer(TimerId::kGuideStep, 0, [&] { ++fired; });
    scheduler.RunFor(100);
    // A period of 0 is raised to kMinimumPeriodMs, so 100 ms give 100 / kMinimumPeriodMs firings.
    EXPECT_EQ(fired, 100 / static_cast<int>(Scheduler::kMinimumPeriodMs));
}

TEST_F(VirtualSchedulerTest, NestedLoopRunsTimersUntilDoneOrTimeout) {
    // A modal box: the step timer runs inside it until the step reports completion.
    int steps = 0;
    bool finished = false;
    bool result = false;
    scheduler.StartOneShot(TimerId::kSessionTick, 10, [&] {
        scheduler.StartTimer(TimerId::kCalibrationStep, 300, [&] { finished = ++steps == 4; });
        // The nested RunUntil keeps timers firing inside the one-shot's callback until the
        // condition holds or 60000 ms pass.
        result = scheduler.RunUntil([&] { return finished; }, 60000);
        scheduler.StopTimer(TimerId::kCalibrationStep);
    });
    scheduler.RunFor(20);
    EXPECT_TRUE(result);
    EXPECT_EQ(steps, 4);
    // Trace: the one-shot fires at 10, and steps follow at 310, 610, 910 and 1210. The fourth step
    // sets `finished`, so RunUntil returns at 1210.
    EXPECT_EQ(scheduler.NowMs(), 1210u);

    // A condition that never holds returns false after the full timeout: 1210 + 5000 = 6210.
    EXPECT_FALSE(scheduler.RunUntil([] { return false; }, 5000));
    EXPECT_EQ(scheduler.NowMs(), 6210u);
}

TEST_F(VirtualSchedulerTest, TenMinutesOfTicksRunInstantly) {
    int ticks = 0;
    scheduler.StartTimer(TimerId::kSessionTick, 500, [&] { ++ticks; });
    scheduler.RunFor(10 * 60 * 1000);
    // 10 minutes is 600000 ms, and at 500 ms each that gives 1200 ticks.
    EXPECT_EQ(ticks, 1200);
}

TEST(LoopScheduler, RunsPostedTasksInOrderAndStopsWhenDone) {
    LoopScheduler scheduler;
    std::vector<int> order;
    scheduler.Post([&] { order.push_back(1); });
    scheduler.Post([&] {
        order.push_back(2);
        scheduler.Post([&] { order.push_back(3); });
    });
    scheduler.StartOneShot(TimerId::kQuickCalibration, 10, [&] { order.push_back(4); });
    EXPECT_TRUE(scheduler.RunUntil([&] { return order.size() == 4; }, 60000));
    // Posted tasks run in the order they were posted, a task posted from a task runs after those
    // already queued, and the 10 ms one-shot comes after them.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    // A one-shot no longer counts as running once it has fired.
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kQuickCalibration));
}

}  // namespace
}  // namespace corvale
