/*
 * Tests the debug log against the exact bytes it leaves on disk. Each Write appends one line
 * stamped with the clock's time of day, and AppendRaw adds text without a stamp. Start and
 * StartDebugLog begin a fresh run. The virtual clock fixes every stamp, and FileSizeLimit caps how
 * far a file may grow, so the results never depend on the machine.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "corvale/setup/debug_log.h"
#include "corvale/setup/session_log_markers.h"
#include "platform/virtual_clock.h"
#include "tests/corvale/setup/setup_fixture.h"
#include "tests/platform/file_size_limit.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

using test::Lines;
using test::ReadFile;
using test::TempFolder;

// 2026-12-08 11:42:47.123 UTC, a Tuesday.
constexpr std::int64_t kTuesdayMs = 1796730167123;

class DebugLogTest : public ::testing::Test {
protected:
    TempFolder temp;
    // The third argument is 0 here. The second run below passes 60 for a local time one hour
    // ahead: the stamps then follow the clock's milliseconds while the calendar line shows local
    // time.
    VirtualClock clock{{0, kTuesdayMs, 0}};
    DebugLog log{DebugLog::PathIn(temp.Path()), clock};
};

TEST_F(DebugLogTest, LineFormats) {
    const char* none = nullptr;
    log.Write("Doing calculate");
    log.Write(none);
    // A number follows after a blank, in lower-case hex without padding, so 26 becomes "1a" and
    // the all-ones 32-bit value below becomes "ffffffff". A null text prints as "Null String",
    // with or without a number.
    log.Write("Lock", 26);
    log.Write(none, 26);
    log.Write(std::string("negative"), static_cast<std::uint32_t>(-1));
    clock.Advance(5);
    // The text goes out verbatim: the embedded newline splits it over two file lines, and "%d" is
    // not treated as a format.
    log.Write("two\nlines %d");
    EXPECT_EQ(log.Path(), temp / "QVDebug.log");
    EXPECT_EQ(ReadFile(log.Path()),
              "11:42:47.123 : Doing calculate\n"
              "11:42:47.123 : Null String\n"
              "11:42:47.123 : Lock 1a\n"
              "11:42:47.123 : Null String 1a\n"
              "11:42:47.123 : negative ffffffff\n"
              "11:42:47.128 : two\nlines %d\n");
}

TEST_F(DebugLogTest, RawAppendsAndEveryLineReopensTheFile) {
    log.Write("first");
    // Nothing holds the file open: a line written after it vanished starts a new file.
    std::filesystem::remove(log.Path());
    // AppendRaw reports success, and the recreated file starts with the raw text, unstamped.
    EXPECT_TRUE(log.AppendRaw("Aperture 200.000000\n"));
    log.Write("after");
    EXPECT_EQ(ReadFile(log.Path()), "Aperture 200.000000\n11:42:47.123 : after\n");
}

TEST_F(DebugLogTest, AFullDiskLosesWholeLinesNeverHalfOfOne) {
    log.Start();
    {
        // Each stamped line costs a 15-byte prefix plus its text and newline. The first needs 42
        // bytes, but the second would need 70 more (112 > 100) and the raw text 61 more (103).
        // "short" needs only 21, which brings the total to 63.
        test::FileSizeLimit full(100);  // room for a line and a half
        log.Write("the first line, which fits");
        log.Write("the second line, which would cross the end of the disk");
        EXPECT_FALSE(
            log.AppendRaw("a raw text that is far too long for what is left of the disk\n"));
        log.Write("short");  // what still fits is written
    }
    // Once the limit's scope ends, writing works again without a restart.
    log.Write("after space came free");
    EXPECT_EQ(ReadFile(log.Path()),
              "11:42:47.123 : the first line, which fits\n"
              "11:42:47.123 : short\n"
              "11:42:47.123 : after space came free\n");
}

TEST_F(DebugLogTest, UnwritableFolderMakesEveryWriteANoOp) {
    test::WriteFile(temp / "notafolder", "x");
    // The log's folder is a plain file, so the log can never be created: every call must quietly
    // do nothing, and AppendRaw must report false.
    DebugLog blocked(DebugLog::PathIn(temp / "notafolder"), clock);
    blocked.Start();
    blocked.Write("lost");
    blocked.Write("lost", 1);
    EXPECT_FALSE(blocked.AppendRaw("lost"));
    EXPECT_FALSE(std::filesystem::exists(blocked.Path()));

    // An empty path disables the log in the same way.
    DebugLog disabled("", clock);
    disabled.Write("nowhere");
    EXPECT_FALSE(disabled.AppendRaw("nowhere"));
}

TEST_F(DebugLogTest, EachStartLeavesOnlyItsOwnRunWithTheStartMarkersFirst) {
    StartDebugLog(log, clock);
    log.Write("first run");
    WriteEndDebug(log);

    VirtualClock secondRun({0, kTuesdayMs + 3600 * 1000, 60});  // local time one hour ahead
    DebugLog again(log.Path(), secondRun);
    StartDebugLog(again, secondRun);
    WriteBeginSession(again);
    // Only the second run remains: the first run's text and end marker are gone, and the start
    // markers come first. The stamps read 12:42 while the calendar line reads the local 13:42.
    EXPECT_EQ(Lines(ReadFile(log.Path())),
              (std::vector<std::string>{
                  "12:42:47.123 : Start Debug", "12:42:47.123 : Tue Dec  8 13:42:47 2026",
                  "12:42:47.123 : Corvale Version 6 1 0", "12:42:47.123 : ", "", "",
                  "Begin Session", "", "12:42:47.123 : ", "", "", ""}));
}

TEST(CalendarLine, PadsTheDayToTwoCharacters) {
    CalendarTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 8;
    // weekday counts from 0 for Sunday, so 2 gives "Tue"; month counts from 1.
    t.weekday = 2;
    t.hour = 11;
    t.minute = 42;
    t.second = 47;
    // A one-digit day is padded with a blank ("Dec  8"), while the hour keeps a leading zero
    // ("03").
    EXPECT_EQ(CalendarLine(t), "Tue Dec  8 11:42:47 2026");
    t.day = 18;
    t.month = 1;
    t.weekday = 0;
    t.hour = 3;
    EXPECT_EQ(CalendarLine(t), "Sun Jan 18 03:42:47 2026");
}

}  // namespace
}  // namespace corvale
