/*
 * Checks CalendarTimeFromUnixMs, which splits Unix milliseconds into calendar fields with an
 * optional offset in minutes. Also checks VirtualClock, whose 32-bit millisecond counter, process
 * clock and UTC and local time all move together on Advance.
 */
#include <gtest/gtest.h>

#include "platform/calendar_time.h"
#include "platform/virtual_clock.h"

namespace corvale {
namespace {

// 2026-12-08 11:42:47.123 UTC, a Tuesday.
constexpr std::int64_t kTuesdayMs = 1796730167123;

TEST(CalendarTime, BreaksDownUnixMilliseconds) {
    const CalendarTime t = CalendarTimeFromUnixMs(kTuesdayMs);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 8);
    EXPECT_EQ(t.weekday, 2);
    EXPECT_EQ(t.hour, 11);
    EXPECT_EQ(t.minute, 42);
    EXPECT_EQ(t.second, 47);
    EXPECT_EQ(t.millisecond, 123);
}

TEST(CalendarTime, OffsetCrossesMidnightAndTimesBefore1970Work) {
    // 11:42 plus 13 * 60 minutes gives 00:42 on the 9th, and the weekday moves from 2 to 3.
    const CalendarTime local = CalendarTimeFromUnixMs(kTuesdayMs, 13 * 60);  // 00:42 next day
    EXPECT_EQ(local.day, 9);
    EXPECT_EQ(local.weekday, 3);
    EXPECT_EQ(local.hour, 0);

    // -1 ms must round down into the previous second, not toward zero.
    const CalendarTime before = CalendarTimeFromUnixMs(-1);  // 1969-12-31 23:59:59.999
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.month, 12);
    EXPECT_EQ(before.day, 31);
    EXPECT_EQ(before.second, 59);
    EXPECT_EQ(before.millisecond, 999);
}

TEST(VirtualClock, AllTimeBasesMoveTogetherAndTheCounterWraps) {
    // The counter starts 0x100 below 2^32, so advancing 0x200 leaves 0x100. The offset of 60
    // minutes puts local time one hour ahead of UTC.
    VirtualClock clock({0xFFFFFF00u, kTuesdayMs, 60});
    clock.Advance(0x200);
    EXPECT_EQ(clock.MillisecondCounter(), 0x100u);  // wrapped past 2^32
    EXPECT_EQ(clock.ProcessClockMs(), 0x200);
    EXPECT_EQ(clock.UtcNow().hour, 11);
    EXPECT_EQ(clock.LocalNow().hour, 12);
    EXPECT_EQ(clock.UtcNow().millisecond, (123 + 0x200) % 1000);
}

}  // namespace
}  // namespace corvale
