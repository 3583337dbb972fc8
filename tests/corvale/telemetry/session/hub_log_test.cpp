// The guide logs a session writes through the hub: switching, names, rows, marks, pulses and
// the calibration lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/text_format.h"
#include "tests/corvale/telemetry/session/hub_fixture.h"

namespace corvale {
namespace {

using testing::HubSession;
using testing::ReadFile;

// getline drops each newline, and a final newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines of a log that are not comments.
std::vector<std::string> Rows(const std::string& path) {
    std::vector<std::string> rows;
    for (const std::string& line : Lines(ReadFile(path))) {
        if (!line.empty() && line[0] != '#' && line.rfind("time,", 0) != 0) {
            rows.push_back(line);
        }
    }
    return rows;
}

// getline drops a trailing empty field, so a row ending in the separator yields one column fewer.
std::vector<std::string> Columns(const std::string& row, char separator = ',') {
    std::vector<std::string> columns;
    std::istringstream in(row);
    for (std::string column; std::getline(in, column, separator);) {
        columns.push_back(column);
    }
    return columns;
}

// A row of numbers, each within 1e-5 of what is expected.
void ExpectNumbers(const std::string& row, char separator, const std::vector<double>& expected) {
    const std::vector<std::string> columns = Columns(row, separator);
    ASSERT_EQ(columns.size(), expected.size()) << row;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(std::stod(columns[i]), expected[i], 1e-5) << "column " << i + 1 << ": " << row;
    }
}

std::string FullLog(const HubSession& h) {
    return h.hub.Logger().FullLog().Path();
}

// A remote start opens the default, full and PECPrep logs with suffix _1 without prompting, though
// PromptLogComment is on; the full log opens with the version, the NoComment line, then the fixed
// mount's facts.
TEST(HubLogs, RemoteStartOpensThreeLogsWithoutAskingForAComment) {
    HubSession h;
    h.model.Data().PromptLogComment = true;
    ASSERT_TRUE(h.hub.SetLogging(true, LogSwitchOrigin::kRemote));
    EXPECT_TRUE(h.commentPrompt.captions.empty());
    EXPECT_TRUE(h.session.State().Logging);
    EXPECT_EQ(h.session.State().LogStartMs, h.hub.Logger().StartTickMs());
    // 2026-12-08 22:30 local time.
    for (const char* name :
         {"QV_Default_Default_261208_1.log", "QV_Full_Default_Default_261208_1.log",
          "QV_PECPrep_Default_Default_261208_1.log"}) {
        EXPECT_TRUE(std::filesystem::exists(h.folder / name)) << name;
    }
    const std::vector<std::string> full = Lines(ReadFile(FullLog(h)));
    ASSERT_GT(full.size(), 3u);
    EXPECT_EQ(full[0], "# Corvale Version 6.1.0");
    EXPECT_NE(full[1].find(" NoComment"), std::string::npos) << full[1];
    EXPECT_NE(ReadFile(FullLog(h))
                  .find("# ASCOMConnected = 1\n# ASCOMDriverName = None\n"
                        "# ASCOMFullDriverName = Fake Mount\n"),
              std::string::npos);
    EXPECT_TRUE(h.log.Has("ClickedLogging"));
    EXPECT_TRUE(h.log.Has("Initially not logging"));
    EXPECT_TRUE(h.log.Has("OpenedLogFile"));

    // Asking again for the state in force changes nothing.
    EXPECT_TRUE(h.hub.SetLogging(true, LogSwitchOrigin::kRemote));
    // A repeated start would have made a _2 default log.
    EXPECT_FALSE(std::filesystem::exists(h.folder / "QV_Default_Default_261208_2.log"));
}

// The clicks run start, stop, start, stop, start: the first asks and writes the answer, the
// cancelled one writes NoComment, the last asks nobody and makes the _3 files.
TEST(HubLogs, ButtonAsksForTheCommentOnlyWhenTheSetupSaysSo) {
    HubSession h;
    h.model.Data().PromptLogComment = true;
    h.hub.ClickLog(LogSwitchOrigin::kButton);
    ASSERT_EQ(h.commentPrompt.captions, std::vector<std::string>{"Enter text to add to log"});
    const std::vector<std::string> first = Lines(ReadFile(FullLog(h)));
    EXPECT_NE(first[1].find(" Clear night"), std::string::npos) << first[1];

    h.hub.ClickLog(LogSwitchOrigin::kButton);
    EXPECT_FALSE(h.hub.IsLogging());
    EXPECT_FALSE(h.session.State().Logging);
    EXPECT_TRUE(h.log.Has("LoggingEndGuide"));
    EXPECT_TRUE(h.log.Has("Did Nothing for logfile"));

    // A cancelled dialog gives no comment; without PromptLogComment nobody is asked.
    h.commentPrompt.answer.reset();
    h.hub.ClickLog(LogSwitchOrigin::kButton);
    EXPECT_EQ(h.commentPrompt.captions.size(), 2u);
    EXPECT_NE(Lines(ReadFile(FullLog(h)))[1].find(" NoComment"), std::string::npos);
    h.hub.ClickLog(LogSwitchOrigin::kButton);
    h.model.Data().PromptLogComment = false;
    h.hub.ClickLog(LogSwitchOrigin::kButton);
    EXPECT_EQ(h.commentPrompt.captions.size(), 2u);
    // Every start makes new files.
    EXPECT_TRUE(std::filesystem::exists(h.folder / "QV_Full_Default_Default_261208_3.log"));
}

// The marks set before the tick appear as the 3,-4 columns of the full row.
TEST(HubLogs, TickRowsWhileNotGuiding) {
    HubSession h;
    h.hub.SetLogging(true, LogSwitchOrigin::kRemote);
    h.hub.SetMarks(3, -4);
    h.Run(500);  // one tick, half a second after the start

    // Star at (300, 200) of a 480-row frame: 20" East, 40" South, secant 2 (the image scale
    // is 1"/px to seven digits).
    const std::vector<std::string> shortRows = Rows(h.hub.Logger().ShortLog().Path());
    ASSERT_EQ(shortRows.size(), 1u);
    // Worked: time, then the east offset -20 × secant 2 = -40, then -40 north; the PECPrep row
    // adds two zero totals and the star at x 300, y 479 - 200 = 279.
    ExpectNumbers(shortRows[0], ',', {0.5, -40, -40});
    const std::vector<std::string> pec = Rows(h.hub.Logger().PecPrepLog().Path());
    ASSERT_EQ(pec.size(), 1u);
    ExpectNumbers(pec[0], '\t', {0.5, 0, 0, -40, -40, 300, 279});
    const std::vector<std::string> full = Rows(FullLog(h));
    ASSERT_EQ(full.size(), 1u);
    // Compared whole, so any change of column order or precision shows here.
    EXPECT_EQ(full[0],
              "0.500,0.000,0.000,0.000,300.000,279.000,-20.000,-40.000,-40.000,2.500,200.000,"
              "0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,1.000,1.000,0,1.000,"
              "0.000,0.000,0.000,3,-4,3.000,1,0,10.000,5000.000,2.400,40.000,30,2.000,0.000,"
              "0.000,0.000,0.000,320.000,239.000,0,0,0,"
              "0.5,0,0,5.50000000,60.25000000,0.500,0.500,30.0,900.0,1");
}

TEST(HubLogs, GuideStepRowsCarryTheirPulsesAndTotals) {
    HubSession h;
    h.hub.SetLogging(true, LogSwitchOrigin::kRemote);
    h.session.GuideCommand();
    h.sky.dispatched.clear();
    h.Run(1'000);  // two ticks, then the first guide step
    ASSERT_EQ(h.sky.dispatched.size(), 1u);
    const auto [ewMs, nsMs] = h.sky.dispatched[0];

    const std::vector<std::string> full = Rows(FullLog(h));
    ASSERT_EQ(full.size(), 3u);
    const std::vector<std::string> step = Columns(full[2]);
    // Every full row has 58 columns; the guide step is the third row, after two tick rows.
    ASSERT_EQ(step.size(), 58u);
    EXPECT_EQ(step[0], "1.000");
    EXPECT_EQ(step[45], std::to_string(ewMs));  // EWPulse
    EXPECT_EQ(step[46], std::to_string(nsMs));  // NSPulse
    EXPECT_EQ(step[49], "1");                   // Guiding
    // The tick rows before the step carried no pulse.
    EXPECT_EQ(Columns(full[0])[45], "0");

    const ScopeGuideState& guide = h.sky.GuideState();
    const std::vector<std::string> pec = Rows(h.hub.Logger().PecPrepLog().Path());
    ASSERT_EQ(pec.size(), 1u);  // guiding ticks write no PECPrep row
    const std::vector<std::string> pecColumns = Columns(pec[0], '\t');
    // Both logs carry the east total scaled by 2, the secant of declination 60, and the north
    // total unscaled.
    EXPECT_EQ(pecColumns[1], FormatText("%f", {guide.sums.ETot * 2.0}));
    EXPECT_EQ(pecColumns[2], FormatText("%f", {guide.sums.NTot}));
    const std::vector<std::string> shortRows = Rows(h.hub.Logger().ShortLog().Path());
    ASSERT_EQ(shortRows.size(), 3u);
    EXPECT_EQ(shortRows[2], FormatText("%f,%f,%f", {1.0, guide.sums.ETot * 2.0, guide.sums.NTot}));
}

TEST(HubLogs, CalibrationWhileLoggingMarksTheFullLog) {
    HubSession h;
    h.hub.SetLogging(true, LogSwitchOrigin::kRemote);
    ASSERT_TRUE(h.Calibrate());
    const std::string text = ReadFile(FullLog(h));
    // Searching with the surrounding newlines matches whole lines only.
    const std::size_t start = text.find("\n# Calibration start\n");
    const std::size_t end = text.find("\n# Calibration end\n");
    const std::size_t header = text.find(" Calibration while logging\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(header, std::string::npos);
    // The header follows the completed run inside it; the end line comes as the box closes.
    EXPECT_LT(start, header);
    EXPECT_LT(header, end);
    // Nothing of it in the other two logs.
    EXPECT_EQ(ReadFile(h.hub.Logger().ShortLog().Path()).find('#'), std::string::npos);
}

// Ticks and a full calibration with logging off leave the output folder empty.
TEST(HubLogs, NoRowsAndNoLinesWhileNotLogging) {
    HubSession h;
    h.Run(2'000);
    ASSERT_TRUE(h.Calibrate());
    EXPECT_TRUE(std::filesystem::is_empty(h.folder.Path()));
}

}  // namespace
}  // namespace corvale
