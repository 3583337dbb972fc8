/*
 * Checks StatusMonitor, which is fed the datagrams that arrived since the last tick through
 * Tick(). From these it keeps a MonitorDisplay, counts of status, other and ignored datagrams, and
 * timers for silence and a missing star. Each tick reports whether the charts advance and whether
 * the alarm sounds. Advance drives whole seconds of ticks and records the seconds at which those
 * two events happen. The tests cover silence, a lost star, the alarm switch, the sample period,
 * other protocol messages and malformed input.
 */
#include "pelwatch/status_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pelwatch/loopback_replay.h"

namespace corvale::pelwatch {
namespace {

using test::NoStarText;
using test::StatusText;

// What happened over a stretch of ticks.
struct Stretch {
    std::vector<std::int64_t> chartSeconds;  // seconds at which the charts advanced
    std::vector<std::int64_t> alarmSeconds;  // seconds at which the alarm sounded
};

// Ticks through `seconds` whole seconds; `datagram`, when not empty, arrives on the first
// tick of every second.
Stretch Advance(StatusMonitor& monitor, int seconds, const std::string& datagram = {}) {
    Stretch stretch;
    for (int i = 0; i < seconds * StatusMonitor::kTicksPerSecond; ++i) {
        std::vector<std::string> arrived;
        // Delivery is keyed to the monitor's own TickCount() rather than the loop index, so it
        // stays in step with the monitor across successive Advance calls on the same object.
        if (!datagram.empty() && monitor.TickCount() == StatusMonitor::kTicksPerSecond - 1) {
            arrived.push_back(datagram);
        }
        const TickOutcome outcome = monitor.Tick(arrived);
        if (outcome.chartsAdvance) {
            // The second is read after Tick, so each entry carries the monitor's time as updated
            // by that tick.
            stretch.chartSeconds.push_back(monitor.Seconds());
        }
        if (outcome.alarm) {
            stretch.alarmSeconds.push_back(monitor.Seconds());
        }
    }
    return stretch;
}

TEST(StatusMonitor, WithoutAnySenderTheBoxStaysEmptyAndNoAlarmSounds) {
    StatusMonitor monitor;
    // With the default period of 1, 65 seconds give 65 chart steps even with no data at all.
    const Stretch stretch = Advance(monitor, 65);
    EXPECT_EQ(stretch.chartSeconds.size(), 65u);
    EXPECT_TRUE(stretch.alarmSeconds.empty());
    const MonitorDisplay& shown = monitor.Display();
    EXPECT_FALSE(shown.HasStar());
    EXPECT_FALSE(shown.guiding);
    EXPECT_EQ(shown.fwhm, 0.0);
    EXPECT_EQ(shown.intensity, 0.0);
}

TEST(StatusMonitor, StatusFillsTheDisplayScaledToTheFrame) {
    StatusMonitor monitor;
    // Position 320, 240 in a 640 x 480 frame scales to 0.5, 0.5.
    monitor.Tick({StatusText(320, 240, true, true, 2.75, 1.25, 187.5, 0.43, -0.25)});
    const MonitorDisplay& shown = monitor.Display();
    EXPECT_DOUBLE_EQ(shown.starX, 0.5);
    EXPECT_DOUBLE_EQ(shown.starY, 0.5);
    EXPECT_TRUE(shown.guiding);
    EXPECT_TRUE(shown.locked);
    EXPECT_DOUBLE_EQ(shown.fwhm, 2.75);
    EXPECT_DOUBLE_EQ(shown.seeing, 1.25);
    EXPECT_DOUBLE_EQ(shown.intensity, 187.5);
    EXPECT_DOUBLE_EQ(shown.errorWestEast, 0.43);
    EXPECT_DOUBLE_EQ(shown.errorNorthSouth, -0.25);
    EXPECT_EQ(monitor.Counts().status, 1u);
}

TEST(StatusMonitor, SilenceWhileGuidingClearsTheStarAndRepeatsTheAlarmEvery20Seconds) {
    StatusMonitor monitor;
    // Three seconds of STATUS leave the last star at second 3. Calls to Advance without a datagram
    // then deliver nothing.
    Advance(monitor, 3, StatusText(320, 240, true));
    ASSERT_TRUE(monitor.Display().HasStar());
    // Silence: after more than one sample period the star is gone, guiding stays on.
    const Stretch first = Advance(monitor, 2);
    EXPECT_FALSE(monitor.Display().HasStar());
    EXPECT_TRUE(monitor.Display().guiding);
    EXPECT_EQ(monitor.Display().fwhm, 0.0);
    const Stretch rest = Advance(monitor, 60);
    // The alarm is due 20 seconds after the last star and then every 20 seconds. Only 23, 43 and
    // 63 fall within seconds 6..65.
    EXPECT_TRUE(first.alarmSeconds.empty());
    // The last star came at second 3.
    EXPECT_EQ(rest.alarmSeconds, (std::vector<std::int64_t>{23, 43, 63}));
}

TEST(StatusMonitor, StarLostFor25SecondsSoundsOnceAndStopsWhenItReturns) {
    StatusMonitor monitor;
    Advance(monitor, 5, StatusText(100, 100, true));
    // NoStarText keeps data flowing but reports no star. Counting from the last star at second 5,
    // the alarm sounds once, at 5 + 20 = 25, within seconds 6..30.
    const Stretch lost = Advance(monitor, 25, NoStarText(true));
    EXPECT_FALSE(monitor.Display().HasStar());
    EXPECT_EQ(lost.alarmSeconds, (std::vector<std::int64_t>{25}));
    // Once the star is back, no alarm sounds for the next 40 seconds.
    const Stretch back = Advance(monitor, 40, StatusText(100, 100, true));
    EXPECT_TRUE(back.alarmSeconds.empty());
    EXPECT_TRUE(monitor.Display().HasStar());
}

TEST(StatusMonitor, AlarmNeedsGuidingAndTheAlarmSwitch) {
    StatusMonitor idle;
    Advance(idle, 2, StatusText(100, 100, false));
    // Without guiding, a missing star never sounds the alarm.
    EXPECT_TRUE(Advance(idle, 60, NoStarText(false)).alarmSeconds.empty());

    StatusMonitor muted;
    // With the switch off, the slots at 22, 42 and 62 pass silently. Once it is switched on again,
    // the next slot, 82, falls within the following 20 seconds.
    muted.SetAlarmEnabled(false);
    Advance(muted, 2, StatusText(100, 100, true));
    EXPECT_TRUE(Advance(muted, 60).alarmSeconds.empty());
    muted.SetAlarmEnabled(true);
    EXPECT_EQ(Advance(muted, 20).alarmSeconds.size(), 1u);
}

TEST(StatusMonitor, SamplePeriodSetsHowOftenTheChartsAdvance) {
    StatusMonitor monitor;
    // A period of 3 is refused and the default of 1 stays.
    EXPECT_FALSE(monitor.SetSamplePeriod(3));
    EXPECT_EQ(monitor.SamplePeriod(), 1);
    ASSERT_TRUE(monitor.SetSamplePeriod(5));
    const Stretch stretch = Advance(monitor, 20, StatusText(200, 200, true));
    // With period 5 over 20 seconds, the charts advance at 5, 10, 15 and 20.
    EXPECT_EQ(stretch.chartSeconds, (std::vector<std::int64_t>{5, 10, 15, 20}));
    // Data every second is not "without data" for a period of 5: the star stays.
    EXPECT_TRUE(monitor.Display().HasStar());
    // Each step shows the latest values.
    monitor.Tick({StatusText(200, 200, true, false, 4.5)});
    EXPECT_DOUBLE_EQ(monitor.Display().fwhm, 4.5);

    ASSERT_TRUE(monitor.SetSamplePeriod(10));
    // After the change to 10, steps fall on multiples of the period, 30 and 40, rather than a full
    // period after the change.
    EXPECT_EQ(Advance(monitor, 20).chartSeconds, (std::vector<std::int64_t>{30, 40}));
}

TEST(StatusMonitor, OtherMessagesOfTheProtocolKeepTheStarButChangeNothingShown) {
    StatusMonitor monitor;
    monitor.Tick({StatusText(320, 240, true, false, 3.0)});
    const MonitorDisplay before = monitor.Display();
    // CAMERA and GUIDEPARMS carry the protocol header but are not STATUS, so each is counted as
    // other.
    const std::string camera = "DEDUDEZ ASTRO CAMERA QV 01 -5 50 -10 5 1 100";
    const std::string guideParms =
        "DEDUDEZ ASTRO GUIDEPARMS QV 01 0.500 0.500 0.700 0.700 30.000 900.000 0.000 0 0";
    // A star seen, then only CAMERA and GUIDEPARMS for a minute: the star is not "lost".
    const Stretch stretch = Advance(monitor, 30, camera);
    Advance(monitor, 30, guideParms);
    EXPECT_TRUE(stretch.alarmSeconds.empty());
    // Protocol traffic of any kind keeps the no-data counter at 0. Without a STATUS saying
    // otherwise, the star seen earlier is not counted as missing.
    EXPECT_EQ(monitor.SecondsWithoutData(), 0);
    EXPECT_EQ(monitor.SecondsWithoutStar(), 0);
    EXPECT_EQ(monitor.Display().fwhm, before.fwhm);
    EXPECT_EQ(monitor.Display().starX, before.starX);
    // One datagram per second for 60 seconds gives 60.
    EXPECT_EQ(monitor.Counts().other, 60u);
}

TEST(StatusMonitor, HostileDatagramsAreCountedAndChangeNothing) {
    const std::string good = StatusText(320, 240, true, false, 3.0);
    // Changes one part of the valid STATUS text, so each case differs from an accepted datagram in
    // a single way.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string cases[] = {
        "",
        std::string(1, '\0'),
        "hello",
        std::string(600, 'A'),
        good + std::string(600, ' ') + "1",                           // oversized
        good.substr(0, 60),                                           // truncated STATUS
        good + " 7",                                                  // a field too many
        replaced(" 640 480 ", " 0 480 "),                             // cannot scale positions
        "junk STATUS QV 01 320 240 0 0 0 100 2 2 1 0 0 0 640 480 0",  // marker inside junk
        replaced("QV 01", "QV 02"),                                   // another version
        replaced(" 320.0 ", " nan "),
        replaced(" 320.0 ", " 1e999 "),
        replaced(" 320.0 ", " 320,0 "),
        "DEDUDEZ ASTRO",
    };
    StatusMonitor monitor;
    monitor.Tick({good});
    const MonitorDisplay before = monitor.Display();
    // Thirty seconds of nothing but hostile traffic: the monitor must notice the silence.
    std::uint64_t sent = 0;
    std::vector<std::int64_t> alarms;
    // Every tick delivers all fourteen cases, and `sent` counts them so the ignored count can be
    // compared exactly.
    for (int i = 0; i < 30 * StatusMonitor::kTicksPerSecond; ++i) {
        std::vector<std::string> arrived;
        for (const std::string& text : cases) {
            arrived.push_back(text);
            ++sent;
        }
        if (monitor.Tick(arrived).alarm) {
            alarms.push_back(monitor.Seconds());
        }
        // Checked early, before the silence clears the star, to show that rejected datagrams left
        // the shown values untouched.
        if (i == 2) {
            EXPECT_DOUBLE_EQ(monitor.Display().starX, before.starX);
            EXPECT_DOUBLE_EQ(monitor.Display().fwhm, before.fwhm);
        }
    }
    EXPECT_EQ(monitor.Counts().ignored, sent);
    EXPECT_EQ(monitor.Counts().status, 1u);
    EXPECT_FALSE(monitor.Display().HasStar());
    // Only the single good STATUS on the first tick counts as data, so the alarm sounds 20 seconds
    // later, at second 20.
    EXPECT_EQ(alarms, (std::vector<std::int64_t>{20}));
}

TEST(ProtocolDatagram, RecognisesTheHeaderOnly) {
    struct Case {
        const char* text;
        bool protocol;
    };
    // The header is "DEDUDEZ ASTRO", a message kind, then "QV 01", separated by any whitespace. It
    // is case-sensitive, and the kind and the exact version 01 are both required.
    const Case cases[] = {
        {"DEDUDEZ ASTRO CAMERA QV 01 -5 50", true}, {"DEDUDEZ  ASTRO\tGUIDE QV 01", true},
        {"DEDUDEZ ASTRO STATUS QV 01 1 2", true},   {"DEDUDEZ ASTRO QV 01", false},
        {"DEDUDEZ ASTRO STATUS XX 01", false},      {"DEDUDEZ ASTRO STATUS QV 011", false},
        {"dedudez astro STATUS QV 01", false},      {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsProtocolDatagram(c.text), c.protocol) << c.text;
    }
}

}  // namespace
}  // namespace corvale::pelwatch
