/*
 * Exercises QtScheduler, which runs timers keyed by TimerId and posted tasks on a Qt event loop
 * that the tests drive through RunUntil. Each test starts timers or posts tasks, then pumps the
 * loop until a predicate holds or a timeout in milliseconds passes, and checks what ran and in
 * what order. RunUntil returns whether the predicate became true.
 */
#include "corvale/ui/qt_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale {
namespace {

// Long enough that a slow machine still meets each predicate; the tests assert outcomes, never
// elapsed time.
constexpr std::uint32_t kGenerousMs = 20000;

TEST(QtSchedulerTest, RepeatingTimerRunsUntilStoppedFromItsOwnCallback) {
    QtScheduler scheduler;
    int count = 0;
    scheduler.StartTimer(TimerId::kSessionTick, 10, [&] {
        if (++count == 3) {
            scheduler.StopTimer(TimerId::kSessionTick);
        }
    });
    EXPECT_TRUE(scheduler.IsTimerRunning(TimerId::kSessionTick));
    EXPECT_TRUE(scheduler.RunUntil([&] { return count >= 3; }, kGenerousMs));
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kSessionTick));
    // Pumps for 100 ms with a predicate that never holds, giving a stopped timer the chance to
    // fire again; the count staying at 3 shows that StopTimer inside the callback took effect.
    scheduler.RunUntil([] { return false; }, 100);
    EXPECT_EQ(count, 3);
}

TEST(QtSchedulerTest, OneShotRunsOnceAndRestartingReplacesTheCallback) {
    QtScheduler scheduler;
    std::vector<std::string> fired;
    scheduler.StartOneShot(TimerId::kQuickCalibration, 10, [&] { fired.push_back("first"); });
    // Restarting the same id before the first one fires replaces it, so only "second" is expected.
    scheduler.StartOneShot(TimerId::kQuickCalibration, 10, [&] { fired.push_back("second"); });
    EXPECT_TRUE(scheduler.RunUntil([&] { return !fired.empty(); }, kGenerousMs));
    scheduler.RunUntil([] { return false; }, 100);
    EXPECT_EQ(fired, (std::vector<std::string>{"second"}));
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kQuickCalibration));
}

TEST(QtSchedulerTest, PostedTasksRunInOrderBeforeTimers) {
    QtScheduler scheduler;
    std::vector<std::string> order;
    // Even with a zero delay this timer runs after every posted task, including "c", which is
    // posted from inside "b".
    scheduler.StartOneShot(TimerId::kGuideStep, 0, [&] { order.push_back("timer"); });
    scheduler.Post([&] { order.push_back("a"); });
    scheduler.Post([&] {
        order.push_back("b");
        scheduler.Post([&] { order.push_back("c"); });
    });
    EXPECT_TRUE(scheduler.RunUntil([&] { return order.size() == 4; }, kGenerousMs));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "timer"}));
}

TEST(QtSchedulerTest, RunUntilGivesUpAtItsTimeout) {
    QtScheduler scheduler;
    // A predicate that never holds makes RunUntil return false after 30 ms; one that already holds
    // returns true even with a zero timeout.
    EXPECT_FALSE(scheduler.RunUntil([] { return false; }, 30));
    EXPECT_TRUE(scheduler.RunUntil([] { return true; }, 0));
}

TEST(QtSchedulerTest, StoppingAnUnknownTimerIsHarmless) {
    QtScheduler scheduler;
    scheduler.StopTimer(TimerId::kMoveStep);
    EXPECT_FALSE(scheduler.IsTimerRunning(TimerId::kMoveStep));
}

}  // namespace
}  // namespace corvale
