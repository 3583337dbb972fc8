/*
 * Exercises GuideLogger and FlexureLog against real files in a temporary folder, using a virtual
 * clock, a recording log and a scripted comment prompt. Start opens three files, each named with
 * its own counter: a short log with no header, and a full log and a PECPrep log that begin with a
 * header block. AddPulses and SetMarks feed values into the following rows, while WriteTickRows
 * and WriteGuideRows append formatted rows to whichever files take them. Failures to create or
 * write a file are reported through the log once per file and counted as lost rows, with one
 * warning per failing log through an optional alert prompt.
 */
#include "corvale/telemetry/guide_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "corvale/telemetry/flexure_log.h"
#include "platform/recording_prompt.h"
#include "tests/corvale/telemetry/log_test_values.h"
#include "tests/corvale/telemetry/recording_log.h"
#include "tests/corvale/telemetry/temp_folder.h"
#include "tests/platform/file_size_limit.h"

namespace corvale {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ScriptedComment final : public LogCommentPrompt {
public:
    std::optional<std::string> AskComment(std::string_view caption) override {
        captions.emplace_back(caption);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<std::string> captions;
};

// Splits on newlines without an empty last element for a trailing newline: "a\n\nb\n" gives a, an
// empty string, and b; empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class GuideLoggerTest : public ::testing::Test {
protected:
    // Start request for the temporary folder with guiding off; askComment decides whether the
    // prompt is shown.
    GuideLogStartRequest Request(bool askComment = false) {
        GuideLogStartRequest request;
        request.folder = folder.Path();
        request.askComment = askComment;
        request.guiding = false;
        request.header = testing::SessionValues();
        return request;
    }
    std::string Read(const std::string& name) { return testing::ReadFile(folder / name); }

    testing::TempFolder folder;
    VirtualClock clock = testing::MakeClock();
    testing::RecordingLog log;
    ScriptedComment prompt;
    // Declared last, so the clock, log and prompt it is given are built before it and destroyed
    // after it.
    GuideLogger logger{clock, &log, &prompt};
};

TEST_F(GuideLoggerTest, StartCreatesThreeLogsWithTheirHeads) {
    logger.Start(Request());
    EXPECT_TRUE(logger.IsLogging());
    EXPECT_TRUE(logger.WritesRows());
    // The start tick comes from the virtual clock; the header writes it divided by 1000 as
    // SystemTimeStart, 12345.678.
    EXPECT_EQ(logger.StartTickMs(), 12345678u);
    EXPECT_THAT(log.lines, ElementsAre("OpenedLogFile"));
    EXPECT_TRUE(prompt.captions.empty());

    // The short log gets no header, only rows.
    EXPECT_EQ(Read("QV_AnnSmith_C8OAG_261208_1.log"), "");
    const std::string full = Read("QV_Full_AnnSmith_C8OAG_261208_1.log");
    const std::string pecPrep = Read("QV_PECPrep_AnnSmith_C8OAG_261208_1.log");
    EXPECT_THAT(full, StartsWith("# Corvale Version 6.1.0\n# Comment = 383.3960 NoComment\n"));
    EXPECT_THAT(full, HasSubstr("# SystemTimeStart = 12345.678\n"));
    EXPECT_THAT(full, HasSubstr("# Guiding = 0\n"));
    EXPECT_EQ(Lines(full).back(), Lines(kFullLogColumnLine).back());
    EXPECT_THAT(pecPrep, StartsWith("# Corvale Version 6.1.0\n# For PECPrep Version 1.55 and later"
                                    "\n# Comment = 383.3960 NoComment\n"));
    EXPECT_THAT(pecPrep, HasSubstr("# StartRecording = 08/12/2026 22:30:15.250\n"));
    EXPECT_EQ(Lines(pecPrep).back(), "# total duration\tRA\tDEC\tdE\tdN\tX\tY");
}

TEST_F(GuideLoggerTest, EveryStartMakesNewFilesWithTheNextCounter) {
    logger.Start(Request());
    logger.Stop();
    EXPECT_FALSE(logger.IsLogging());
    logger.Start(Request());
    for (const char* name :
         {"QV_AnnSmith_C8OAG_261208_2.log", "QV_Full_AnnSmith_C8OAG_261208_2.log",
          "QV_PECPrep_AnnSmith_C8OAG_261208_2.log"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
    // Each file picks its own counter.
    logger.Stop();
    // Removing only the short log's first file lets it take counter 1 again, while the full log,
    // which still has 1 and 2, moves on to 3.
    std::filesystem::remove(folder / "QV_AnnSmith_C8OAG_261208_1.log");
    logger.Start(Request());
    EXPECT_EQ(logger.ShortLog().Path(), folder / "QV_AnnSmith_C8OAG_261208_1.log");
    EXPECT_EQ(logger.FullLog().Path(), folder / "QV_Full_AnnSmith_C8OAG_261208_3.log");
}

TEST_F(GuideLoggerTest, CommentIsAskedOnlyWhenRequested) {
    // Line breaks in the answer become spaces in the header comment.
    prompt.answer = "Seeing good\nwind low";
    logger.Start(Request(true));
    EXPECT_THAT(prompt.captions, ElementsAre("Enter text to add to log"));
    EXPECT_THAT(Read("QV_Full_AnnSmith_C8OAG_261208_1.log"),
                HasSubstr("# Comment = 383.3960 Seeing good wind low\n"));

    prompt.answer.reset();  // cancelled
    logger.Start(Request(true));
    EXPECT_THAT(Read("QV_Full_AnnSmith_C8OAG_261208_2.log"),
                HasSubstr("# Comment = 383.3960 NoComment\n"));

    // An over-long answer is cut to 1023 characters; the caption count shows the prompt was shown
    // on all three starts, the cancelled one included.
    prompt.answer = std::string(5000, 'c');
    logger.Start(Request(true));
    EXPECT_THAT(Read("QV_PECPrep_AnnSmith_C8OAG_261208_3.log"),
                HasSubstr("383.3960 " + std::string(1023, 'c') + "\n"));
    EXPECT_EQ(prompt.captions.size(), 3u);
}

TEST_F(GuideLoggerTest, TickRowsWhileNotGuiding) {
    logger.Start(Request());
    const std::string full = Read("QV_Full_AnnSmith_C8OAG_261208_1.log");
    const std::string pecPrep = Read("QV_PECPrep_AnnSmith_C8OAG_261208_1.log");
    // The logger's own counters replace the row's pulse and mark columns: the row shows 100,50,25
    // and marks 0,0, where the formatter alone gives 120,-80,40 and 3,-4.
    logger.AddPulses(100, 50, 25);
    FullLogRow row = testing::GuidingRow();
    row.guiding = false;
    logger.WriteTickRows(row);

    // While not guiding, a tick row also writes the PECPrep log, whose two total columns stay 0.
    EXPECT_EQ(Read("QV_AnnSmith_C8OAG_261208_1.log"), "12.500000,1.625000,-1.250000\n");
    const std::string fullRow = Read("QV_Full_AnnSmith_C8OAG_261208_1.log").substr(full.size());
    EXPECT_EQ(fullRow,
              "12.500,0.000,0.000,0.000,320.125,239.875,1.500,-1.250,1.625,2.750,187.500,0.000,"
              "0.000,0.000,0.000,0.000,0.000,4.500,90.000,0.300,-0.400,0.700,0.600,1,2.000,"
              "1.000,2.000,0.500,0,0,1.900,2,1,20.500,5000.250,12.500,45.125,37,1.500,0.000,"
              "0.000,0.000,0.000,321.500,240.500,100,50,25,33.2,0,1,5.12345679,-22.98765432,"
              "0.500,0.500,30.0,900.0,1\n");
    EXPECT_EQ(Read("QV_PECPrep_AnnSmith_C8OAG_261208_1.log").substr(pecPrep.size()),
              "12.500000\t0.000000\t0.000000\t1.625000\t-1.250000\t320.125000\t239.875000\n");
}

TEST_F(GuideLoggerTest, GuideRowsMarksAndPulseCounters) {
    logger.Start(Request());
    const std::size_t fullHead = Read("QV_Full_AnnSmith_C8OAG_261208_1.log").size();
    const std::size_t pecHead = Read("QV_PECPrep_AnnSmith_C8OAG_261208_1.log").size();

    // Marks are set once and pulses added once before the two rows.
    logger.SetMarks(7, 8);
    logger.AddPulses(120, 0, 0);
    logger.WriteGuideRows(testing::GuidingRow(), 60.0);  // secant 2
    logger.WriteTickRows(testing::GuidingRow());         // guiding: no PECPrep row

    const auto fullRows = Lines(Read("QV_Full_AnnSmith_C8OAG_261208_1.log").substr(fullHead));
    ASSERT_EQ(fullRows.size(), 2u);
    // Marks stay in every row; the pulse counters are cleared by each row.
    EXPECT_THAT(fullRows[0], HasSubstr(",0.500,7,8,1.900,"));
    EXPECT_THAT(fullRows[0], HasSubstr(",240.500,120,0,0,33.2,1,1,"));
    EXPECT_THAT(fullRows[1], HasSubstr(",0.500,7,8,1.900,"));
    EXPECT_THAT(fullRows[1], HasSubstr(",240.500,0,0,0,33.2,1,1,"));
    // The guide row keeps the guiding columns that a not-guiding tick row zeroes.
    EXPECT_THAT(fullRows[0], StartsWith("12.500,0.250,-0.500,0.275,"));

    const std::string pecRows = Read("QV_PECPrep_AnnSmith_C8OAG_261208_1.log").substr(pecHead);
    // LimitedSecant(60) is 2, so the RA total 10.5 from the guide row becomes about 21 in the
    // PECPrep and short rows, while the Dec total -3.25 is written unscaled.
    const std::string raTotal = std::to_string(10.5 * LimitedSecant(60.0));  // about 21
    EXPECT_EQ(pecRows, "12.500000\t" + raTotal +
                           "\t-3.250000\t0.275000\t-0.500000\t320.125000\t239.875000\n");
    // The short log gets both rows: the guide row with the totals, then the tick row with the
    // other pair.
    EXPECT_EQ(Read("QV_AnnSmith_C8OAG_261208_1.log"),
              "12.500000," + raTotal + ",-3.250000\n12.500000,1.625000,-1.250000\n");
}

TEST_F(GuideLoggerTest, NoRowsAfterStopOrWithoutTheFullAndPecPrepLogs) {
    logger.WriteTickRows(testing::GuidingRow());  // never started
    logger.Start(Request());
    logger.Stop();
    const std::string shortLog = Read("QV_AnnSmith_C8OAG_261208_1.log");
    logger.WriteTickRows(testing::GuidingRow());
    logger.WriteGuideRows(testing::GuidingRow(), 0);
    // Neither kind of row changes the short log after Stop.
    EXPECT_EQ(Read("QV_AnnSmith_C8OAG_261208_1.log"), shortLog);
}

TEST_F(GuideLoggerTest, MissingOutputFolderIsReportedAndNothingStops) {
    GuideLogStartRequest request = Request();
    request.folder = folder / "gone";
    logger.Start(request);
    EXPECT_TRUE(logger.IsLogging());
    // IsLogging stays true while WritesRows is false, so callers can tell that logging started
    // apart from rows actually landing.
    EXPECT_FALSE(logger.WritesRows());
    // The report names the short log's path and the system error text.
    EXPECT_EQ(log.lines.front(), "Guide log not created: " + folder / "gone" +
                                     "/QV_AnnSmith_C8OAG_261208_1.log: No such file or directory");
    EXPECT_EQ(log.lines[1], "FailedOpenLogFile");
    EXPECT_EQ(log.lines.size(), 4u);  // one report for each of the three files
    logger.WriteTickRows(testing::GuidingRow());
    // Row writes without open files add no further reports.
    EXPECT_EQ(log.lines.size(), 4u);
}

TEST_F(GuideLoggerTest, FolderVanishingWhileLoggingLosesRowsReportedOnce) {
    const std::string output = folder / "night";
    std::filesystem::create_directory(output);
    GuideLogStartRequest request = Request();
    request.folder = output;
    logger.Start(request);
    // Clears the start-up lines so that only row-loss reports are counted.
    log.lines.clear();
    std::filesystem::remove_all(output);

    for (int i = 0; i < 10; ++i) {
        logger.WriteTickRows(testing::GuidingRow());
        logger.WriteGuideRows(testing::GuidingRow(), 0);
    }
    // One report per file, however many rows were lost.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_THAT(log.lines[0], StartsWith("Guide log row lost: " + output + "/QV_AnnSmith"));
    // Each pass writes a full row from both the tick row and the guide row, so ten passes lose 20
    // full-log writes.
    EXPECT_EQ(logger.FullLog().LostWrites(), 20);
}

TEST_F(GuideLoggerTest, AFullDiskIsToldOnceAndItsLostRowsCounted) {
    RecordingPrompt alert;
    // Unlike the fixture's logger, this one gets an alert prompt, so a write failure can also
    // raise a warning.
    GuideLogger full{clock, &log, &prompt, &alert};
    full.Start(Request());
    const std::string fullLog = folder / "QV_Full_AnnSmith_C8OAG_261208_1.log";
    const auto sizeBefore = std::filesystem::file_size(fullLog);
    {
        test::FileSizeLimit disk(sizeBefore + 1000);  // a few rows more, then the disk is full
        for (int i = 0; i < 20; ++i) {
            full.WriteTickRows(testing::GuidingRow());
            full.WriteGuideRows(testing::GuidingRow(), 0);
        }
    }
    // Twenty passes try 40 short, 40 full and 20 PECPrep rows, since guiding tick rows write no
    // PECPrep row; with room for only a few, more than 30 are lost, and LostRows is the sum of the
    // three files' counts.
    EXPECT_GT(full.LostRows(), 30);
    EXPECT_EQ(full.LostRows(), full.ShortLog().LostWrites() + full.FullLog().LostWrites() +
                                   full.PecPrepLog().LostWrites());
    ASSERT_EQ(alert.Entries().size(), 1u);
    EXPECT_EQ(alert.Entries()[0].kind, PromptKind::kWarning);
    EXPECT_THAT(alert.Entries()[0].text, HasSubstr("guide log cannot be written"));
    // The rows that were written are whole.
    const std::string text = Read("QV_Full_AnnSmith_C8OAG_261208_1.log");
    // A row that does not fit is not written in part, so the file still ends on a newline.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_GT(text.size(), sizeBefore);

    // A new log tells again when it fails again; the count goes on.
    const int lostBefore = full.LostRows();
    // A new Start arms the warning again, while LostRows carries on from the earlier total.
    full.Start(Request());
    {
        test::FileSizeLimit disk(1);
        full.WriteTickRows(testing::GuidingRow());
    }
    EXPECT_EQ(alert.Entries().size(), 2u);
    EXPECT_GT(full.LostRows(), lostBefore);
}

TEST_F(GuideLoggerTest, CalibrationWhileLoggingRepeatsTheHeaderInTheFullLog) {
    logger.Start(Request());
    // One minute on, the repeated header shows the later time: SystemTimeStart grows by 60, and
    // the comment's number grows by 60/86400, about 0.0007, a minute as a fraction of a day.
    clock.Advance(60000);
    logger.WriteCalibrationHeader(testing::SessionValues(), true, 0);
    const std::string full = Read("QV_Full_AnnSmith_C8OAG_261208_1.log");
    EXPECT_THAT(full, HasSubstr("# Comment = 383.3967 Calibration while logging\n"));
    EXPECT_THAT(full, HasSubstr("# SystemTimeStart = 12405.678\n"));
}

TEST(FlexureLog, HeaderColumnsAndRows) {
    testing::TempFolder folder;
    VirtualClock clock = testing::MakeClock();
    testing::RecordingLog log;
    FlexureLog flexure(clock, &log);
    ASSERT_TRUE(flexure.Start(folder.Path(), testing::SessionValues()));
    clock.Advance(1500);
    EXPECT_DOUBLE_EQ(flexure.SecondsSinceStart(), 1.5);
    flexure.WriteRow(
        FlexureLogRow{1.5, 0.25, 45, 0.1, 1, 2, 1.5, 2.5, 0.5, 0.5, 0.4, 0.45, 60, 90});
    flexure.Stop();
    // A row after Stop is dropped, so the file's last line is still the row written before.
    flexure.WriteRow(FlexureLogRow{});

    const std::string text = testing::ReadFile(folder / "QV_Flex_AnnSmith_Backyard_261208_1.log");
    const auto lines = Lines(text);
    EXPECT_EQ(lines.front(), "# Comment = 383.3960 NoComment");
    EXPECT_THAT(text, HasSubstr("# Guiding = 0\n"));
    EXPECT_THAT(text, HasSubstr("# Integration = 0\n"));
    // The flexure header has no version line, and its column line sits just above the single row,
    // which is in six-decimal form.
    EXPECT_EQ(text.find("Corvale Version"), std::string::npos);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "#time,flexure,angle,rate,ew,ns,otherew,otherns,deltaew,deltans,smoothdew,"
              "smoothdns,alt,az");
    EXPECT_EQ(lines.back(),
              "1.500000,0.250000,45.000000,0.100000,1.000000,2.000000,1.500000,2.500000,0.500000,"
              "0.500000,0.400000,0.450000,60.000000,90.000000");
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace corvale
