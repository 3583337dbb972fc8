/*
 * Checks SettleMonitor. After Begin(params, start time), it takes one Step per frame with the two
 * axis errors, a star-lock flag and an RA-only flag, and reports the distance, the seconds spent
 * in range and whether the star has settled. In these tests the three SettleParams values act as
 * the allowed distance, the seconds required in range and the timeout. Lost frames are counted
 * apart, and TimedOut is measured from the Begin time.
 */
#include "corvale/guider/settle_monitor.h"

#include <gtest/gtest.h>

namespace corvale {
namespace {

TEST(SettleMonitor, SettlesAfterTheTimeInRangeAndRestartsWhenOut) {
    SettleMonitor monitor;
    monitor.Begin(SettleParams{1.0, 3.0, 60.0}, 100.0);
    EXPECT_FALSE(monitor.Step(0.2, 0.1, true, false, 101).settled);  // in range from 101
    EXPECT_FALSE(monitor.Step(0.2, 0.1, true, false, 103).settled);
    // A big error pulls the average out of range: the time in range starts again.
    EXPECT_EQ(monitor.Step(8.0, 0.0, true, false, 104).inRangeSeconds, 0.0);
    double t = 105;
    SettleMonitor::Progress progress;
    // Zero errors bring the average back inside the range. The loop steps one second at a time
    // until settled and stops at 130, so a monitor that never settles cannot hang the test.
    while (!(progress = monitor.Step(0.0, 0.0, true, false, t)).settled && t < 130) {
        t += 1;
    }
    EXPECT_TRUE(progress.settled);
    EXPECT_GE(progress.inRangeSeconds, 3.0);
    EXPECT_LE(progress.distance, 1.0);
}

TEST(SettleMonitor, LostFramesAreDroppedAndBreakTheRun) {
    SettleMonitor monitor;
    monitor.Begin(SettleParams{1.0, 2.0, 10.0}, 0.0);
    monitor.Step(0.1, 0.1, true, false, 1);
    // A frame without star lock is reported as unlocked and also resets the run, so the two
    // seconds must be counted again from time 3.
    const SettleMonitor::Progress lost = monitor.Step(0, 0, false, false, 2);
    EXPECT_FALSE(lost.starLocked);
    EXPECT_FALSE(monitor.Step(0.1, 0.1, true, false, 3).settled);  // the run began again at 3
    EXPECT_TRUE(monitor.Step(0.1, 0.1, true, false, 5).settled);
    // Frames counts all four Steps, including the lost one, while DroppedFrames counts only the
    // lost one. The timeout of 10 is counted from the Begin time 0 and is reached at exactly 10.0.
    EXPECT_EQ(monitor.Frames(), 4);
    EXPECT_EQ(monitor.DroppedFrames(), 1);
    EXPECT_FALSE(monitor.TimedOut(9.9));
    EXPECT_TRUE(monitor.TimedOut(10.0));
}

TEST(SettleMonitor, ZeroTimeSettlesOnTheFirstFrameInRangeAndRaOnlyIgnoresDec) {
    SettleMonitor monitor;
    monitor.Begin(SettleParams{1.0, 0.0, 10.0}, 0.0);
    // With zero seconds required, the first frame in range settles at once. Here the Dec error of
    // 5 keeps the frame out of the 1.0 range.
    EXPECT_FALSE(monitor.Step(0.5, 5.0, true, false, 1).settled);
    monitor.Begin(SettleParams{1.0, 0.0, 10.0}, 0.0);
    // Begin starts afresh. With RA-only set, the Dec error is ignored, and 0.5 lies within 1.0.
    EXPECT_TRUE(monitor.Step(0.5, 5.0, true, true, 1).settled);
}

}  // namespace
}  // namespace corvale
