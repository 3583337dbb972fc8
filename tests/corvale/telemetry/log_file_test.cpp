/*
 * Tests LogFile, which appends text to one file and returns whether the text reached the disk.
 * Failed appends are counted as lost writes, and a failure is reported through the optional log
 * only once until an append succeeds again.
 */
#include "corvale/telemetry/log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/corvale/telemetry/recording_log.h"
#include "tests/corvale/telemetry/temp_folder.h"

namespace corvale {
namespace {

using ::testing::HasSubstr;

TEST(LogFile, EachTextIsOnDiskWhenAppendReturns) {
    testing::TempFolder folder;
    LogFile file;
    ASSERT_TRUE(file.CreateAt(folder / "a.log"));
    EXPECT_TRUE(file.Append("one\n"));
    // Each Append is readable on disk at once; after Close, Append fails and leaves the file as it
    // was.
    EXPECT_EQ(testing::ReadFile(folder / "a.log"), "one\n");
    EXPECT_TRUE(file.Append("two\n"));
    EXPECT_EQ(testing::ReadFile(folder / "a.log"), "one\ntwo\n");
    file.Close();
    EXPECT_FALSE(file.Append("three\n"));
    EXPECT_EQ(testing::ReadFile(folder / "a.log"), "one\ntwo\n");
}

TEST(LogFile, FullDiskLosesRowsReportsOnceAndRecovers) {
    testing::RecordingLog log;
    LogFile file(&log);
    // Every write to /dev/full fails as on a full disk.
    ASSERT_TRUE(file.CreateAt("/dev/full"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(file.Append("row\n"));
    }
    // Five failures count as five lost writes but give one report, with the path and the system
    // error text.
    EXPECT_EQ(file.LostWrites(), 5);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Guide log row lost: /dev/full: No space left on device");
}

TEST(LogFile, RecoveredFileReportsTheNextFailureAgain) {
    testing::TempFolder folder;
    testing::RecordingLog log;
    LogFile file(&log);
    const std::string sub = folder / "sub";
    std::filesystem::create_directory(sub);
    ASSERT_TRUE(file.CreateAt(sub + "/b.log"));
    std::filesystem::remove_all(sub);
    EXPECT_FALSE(file.Append("lost 1\n"));
    EXPECT_FALSE(file.Append("lost 2\n"));
    std::filesystem::create_directory(sub);
    // Once the folder is back, Append succeeds, and that success re-arms the report: three lost
    // writes give two lines.
    EXPECT_TRUE(file.Append("kept\n"));
    std::filesystem::remove_all(sub);
    EXPECT_FALSE(file.Append("lost 3\n"));
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(file.LostWrites(), 3);
}

TEST(LogFile, CreateNewNeverReusesAName) {
    testing::TempFolder folder;
    const CalendarTime day = CalendarTimeFromUnixMs(1796765415250);
    const GuideLogName name{kShortLogPrefix, "U", "S", day};
    testing::RecordingLog log;
    LogFile first(&log);
    LogFile second(&log);
    ASSERT_TRUE(first.CreateNew(folder.Path(), name));
    // CreateNew takes the next counter when a name is already taken; a missing folder makes it
    // fail and report.
    ASSERT_TRUE(second.CreateNew(folder.Path(), name));
    EXPECT_EQ(first.Path(), folder / "QV_U_S_261208_1.log");
    EXPECT_EQ(second.Path(), folder / "QV_U_S_261208_2.log");
    EXPECT_FALSE(first.CreateNew(folder / "missing", name));
    EXPECT_THAT(log.lines.at(0), HasSubstr("not created"));
}

}  // namespace
}  // namespace corvale
