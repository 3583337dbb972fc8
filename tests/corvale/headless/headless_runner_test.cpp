/*
 * Exercises the headless command-line path end to end: ParseHeadlessArguments turns arguments into
 * HeadlessOptions, ApplySetupOverride writes "key=value" text into SetupData, and RunHeadless runs
 * a whole simulated session. The run tests then check its printed report, summary JSON, log files
 * and exit code. The HeadlessRunTest fixture appends a small camera to every run's arguments and
 * captures both output streams. Each run writes into a temporary folder; one test redirects TMPDIR
 * and another caps the file size to simulate a full disk.
 */
#include "corvale/headless/headless_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "corvale/headless/headless_options.h"
#include "corvale/session/setup_override.h"
#include "corvale/setup/setup_data.h"
#include "corvale/setup/setup_file_format.h"
#include "tests/platform/file_size_limit.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

// One command line covers every option form: bare flags, "--opt value", "--opt=value", and the
// repeatable --sim and --set lists.
TEST(HeadlessOptionsTest, CommandLines) {
    HeadlessOptions o;
    std::string error;
    ASSERT_TRUE(ParseHeadlessArguments({"--headless",     "--simulate", "--calibrate",
                                        "--guide",        "600",        "--dither=120",
                                        "--sim",          "seeing=2",   "--sim=dec=45",
                                        "--set",          "RAAgg=0.5",  "--scenario",
                                        "drift",          "--log",      "--periodic-correction",
                                        "--summary-json", "out.json",   "--setup",
                                        "my.qv",          "--folder",   "run",
                                        "--stack-mode",   "fit"},
                                       o, &error))
        << error;
    EXPECT_TRUE(o.headless && o.simulate && o.calibrate && o.log && o.periodicCorrection);
    EXPECT_DOUBLE_EQ(o.guideSeconds, 600);
    EXPECT_DOUBLE_EQ(o.ditherSeconds, 120);
    // --sim is accepted both as a separate pair and in "=" form, and both values land in one list
    // in command-line order.
    EXPECT_EQ(o.simSettings, (std::vector<std::string>{"seeing=2", "dec=45"}));
    EXPECT_EQ(o.setupSettings, (std::vector<std::string>{"RAAgg=0.5"}));
    EXPECT_EQ(o.scenario, "drift");
    EXPECT_EQ(o.summaryJson, "out.json");
    EXPECT_EQ(o.setupFile, "my.qv");
    EXPECT_EQ(o.folder, "run");
    // The name "fit" maps to stack mode 4; "Fit" in the bad list below shows the name is
    // case-sensitive.
    EXPECT_EQ(o.stackMode, 4);

    // Each line fails on its own: a missing, negative or non-numeric number, an unknown scenario
    // or option, a value on a bare flag (--log=1), --sim with no value, an empty --setup path, or
    // a wrongly cased stack mode.
    const std::vector<std::vector<std::string>> bad = {{"--guide"},
                                                       {"--guide", "-1"},
                                                       {"--guide", "ten"},
                                                       {"--scenario", "nope"},
                                                       {"--frobnicate"},
                                                       {"--log=1"},
                                                       {"--sim"},
                                                       {"--setup="},
                                                       {"--stack-mode", "Fit"}};
    for (const auto& arguments : bad) {
        // A fresh options object for each line, so no state left by an earlier parse can hide a
        // failure.
        HeadlessOptions rejected;
        EXPECT_FALSE(ParseHeadlessArguments(arguments, rejected, &error)) << arguments[0];
        EXPECT_FALSE(error.empty());
    }
    const std::string usage = HeadlessUsage();
    // The usage text must name the scenarios and the --sim keys a user can set.
    for (const char* word : {"--summary-json", "periodic", "easy", "drift", "backlash", "flip",
                             "pe_amplitude", "dec_backlash", "seeing", "scale", "rotation",
                             "parity", "fps", "seed", "reverse_ra", "drift_ra"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

TEST(SetupOverrideTest, ValuesByTheirSetupKeys) {
    SetupData s;
    std::string error;
    EXPECT_TRUE(ApplySetupOverride(s, "RAAgg=0.45", &error)) << error;
    // Keys match regardless of case, and spaces around "=" are accepted.
    EXPECT_TRUE(ApplySetupOverride(s, "guideperiod = 2", &error)) << error;
    EXPECT_TRUE(ApplySetupOverride(s, "EWReversed=1", &error)) << error;
    EXPECT_TRUE(ApplySetupOverride(s, "LPTPort=ffffffff", &error)) << error;
    EXPECT_TRUE(ApplySetupOverride(s, "UserName=Ann Other", &error)) << error;
    EXPECT_TRUE(ApplySetupOverride(s, "LockRadius=22.9", &error)) << error;
    EXPECT_FLOAT_EQ(s.RAAgg, 0.45f);
    EXPECT_FLOAT_EQ(s.GuidePeriod, 2);
    EXPECT_TRUE(s.EWReversed);
    // The test expects the hexadecimal text to be stored as -1 in LPTPort.
    EXPECT_EQ(s.LPTPort, -1);
    EXPECT_EQ(s.UserName, "Ann Other");
    // A fractional value for an integer field is truncated, so 22.9 is stored as 22.
    EXPECT_EQ(s.LockRadius, 22);

    // Rejected inputs: an unknown key, a non-number, a bool other than 0 or 1, a mask containing
    // spaces, a missing "=", NaN, and extreme values for Aperture, PixSize and GuideY.
    for (const char* bad :
         {"Nope=1", "RAAgg=fast", "EWReversed=2", "BroadcastMask=a b", "RAAgg", "GuidePeriod=nan",
          "Aperture=3.4e38", "PixSize=1e-38", "GuideY=-2147483648"}) {
        SetupData unchanged;
        EXPECT_FALSE(ApplySetupOverride(unchanged, bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
        // A refused override must leave SetupData untouched, so RAAgg keeps its default of 0.7 and
        // BroadcastMask equals a default-built value.
        EXPECT_FLOAT_EQ(unchanged.RAAgg, 0.7f);
        EXPECT_EQ(unchanged.BroadcastMask, SetupData{}.BroadcastMask);
    }
}

// Runs of the program itself; the current directory moves to OutputDir, as in the program.
class HeadlessRunTest : public ::testing::Test {
protected:
    HeadlessRunTest() : cwd_(std::filesystem::current_path()) {}
    // The start directory is restored after every test, because the run changes it and later tests
    // rely on relative paths.
    ~HeadlessRunTest() override {
        std::error_code ignored;
        std::filesystem::current_path(cwd_, ignored);
    }

    // Arguments are taken by value, so the appended --sim pairs never reach the caller's list.
    // Both streams are cleared first, so each call's checks see only that run's output.
    int Run(std::vector<std::string> arguments) {
        out.str("");
        err.str("");
        // A small camera keeps the run short.
        for (const char* quick : {"width=320", "height=240", "fps=5"}) {
            arguments.push_back("--sim");
            arguments.push_back(quick);
        }
        return RunHeadless(arguments, out, err);
    }

    std::filesystem::path cwd_;
    test::TempFolder tmp;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(HeadlessRunTest, CalibratesGuidesDithersLogsAndLeavesTheUsersSetupAlone) {
    SetupData mine;
    mine.UserName = "Tester";
    mine.RAAgg = 0.6f;
    const std::string setupPath = tmp / "mine.qv";
    const std::string setupText = FormatSetupText(mine, 0);
    // The user's setup is written here so that its bytes can later be compared against setupText.
    test::WriteFile(setupPath, setupText);

    const int status =
        Run({"--headless", "--simulate", "--setup", setupPath, "--calibrate", "--guide", "60",
             "--dither", "30", "--log", "--folder", tmp / "run", "--summary-json",
             tmp / "summary.json", "--scenario", "easy", "--sim", "rotation=123"});
    ASSERT_EQ(status, kHeadlessOk) << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("Calibration: completed"), std::string::npos) << text;
    EXPECT_NE(text.find("Guiding: 60 s"), std::string::npos) << text;
    EXPECT_NE(text.find("true pointing error"), std::string::npos) << text;
    EXPECT_NE(text.find("dithers 1"), std::string::npos) << text;

    const nlohmann::json summary = nlohmann::json::parse(test::ReadFile(tmp / "summary.json"));
    EXPECT_EQ(summary["scenario"], "easy");
    EXPECT_TRUE(summary["calibration"]["completed"]);
    // The rotation=123 passed through --sim must come back as the calibrated west angle, within 2
    // degrees.
    EXPECT_NEAR(summary["calibration"]["westAngleDeg"].get<double>(), 123, 2);
    EXPECT_EQ(summary["guiding"]["seconds"], 60.0);
    EXPECT_EQ(summary["guiding"]["dithers"], 1);
    EXPECT_GT(summary["guiding"]["truePointingRms"]["samples"].get<int>(), 500);
    EXPECT_EQ(summary["setupFile"], setupPath);

    // The user's setup file is read, never written; the run's files are in its folder.
    EXPECT_EQ(test::ReadFile(setupPath), setupText);
    EXPECT_TRUE(std::filesystem::exists(tmp / "run/Corvale/QVDebug.log"));
    // Three log files are written, each under run/Corvale with the QV_ prefix and carrying the
    // user name from the setup.
    ASSERT_EQ(summary["logFiles"].size(), 3u);
    for (const auto& path : summary["logFiles"]) {
        const std::string log = path.get<std::string>();
        EXPECT_EQ(log.rfind(tmp / "run/Corvale/QV_", 0), 0u) << log;
        EXPECT_NE(log.find("Tester"), std::string::npos) << log;
    }
    // The second log file is the full one. Its header echoes the setup's RAAgg of 0.6 and the
    // simulated driver.
    const std::string full = test::ReadFile(summary["logFiles"][1].get<std::string>());
    EXPECT_NE(full.find("# StartRAAggression = 0.600000"), std::string::npos);
    EXPECT_NE(full.find("# ASCOMDriverName = sim://"), std::string::npos);
    // Rows of the whole run: every tick (two a second) and, while guiding, every guide step.
    int guidingRows = 0;
    int otherRows = 0;
    std::istringstream lines(full);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#' || line.rfind("time,", 0) == 0) {
            continue;
        }
        // Each comma found moves "at" one past it. The loop stops after 49 commas, so "at" points
        // at the start of field 50, and a "1," there marks a guiding row.
        int column = 1;
        std::size_t at = 0;
        while (column < 50 && (at = line.find(',', at)) != std::string::npos) {
            ++at;
            ++column;
        }
        (line.compare(at, 2, "1,") == 0 ? guidingRows : otherRows)++;
    }
    // 60 s of guiding at two ticks a second gives 120 tick rows, plus 60 guide-step rows, one per
    // second; the count must be within 3 of 180.
    EXPECT_NEAR(guidingRows, 60 * 2 + 60, 3);
    // (The waits of the calibration run hold up some ticks.)
    EXPECT_GE(otherRows, summary["calibration"]["seconds"].get<double>());
}

TEST_F(HeadlessRunTest, AFreshDefaultSetupInANewTemporaryFolder) {
    // TMPDIR is pointed at the temp folder so the run's fresh folder is created there and can be
    // counted. It is unset afterwards so later tests use the normal location.
    ASSERT_EQ(setenv("TMPDIR", tmp.Path().c_str(), 1), 0);
    ASSERT_EQ(Run({"--headless", "--simulate"}), kHeadlessOk) << err.str();
    unsetenv("TMPDIR");
    int folders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.Path())) {
        // With neither --setup nor --folder, exactly one corvale-headless- folder is made. It
        // holds a HeadlessSetup.qv and no ScopeSetup.qv.
        EXPECT_EQ(entry.path().filename().string().rfind("corvale-headless-", 0), 0u);
        EXPECT_TRUE(std::filesystem::exists(entry.path() / "Corvale/HeadlessSetup.qv"));
        EXPECT_FALSE(std::filesystem::exists(entry.path() / "Corvale/ScopeSetup.qv"));
        ++folders;
    }
    EXPECT_EQ(folders, 1);
    EXPECT_NE(out.str().find("Calibration: not run"), std::string::npos);
    EXPECT_NE(out.str().find("Guiding: not run"), std::string::npos);
}

// The assistant runs between calibrating and guiding, prints its table, and with --apply the
// guiding that follows uses its settings.
TEST_F(HeadlessRunTest, AssistsBetweenCalibrationAndGuiding) {
    ASSERT_EQ(Run({"--headless", "--simulate", "--calibrate", "--assist", "30", "--apply",
                   "--guide", "20", "--folder", tmp / "run"}),
              kHeadlessOk)
        << err.str();
    const std::string text = out.str();
    const std::size_t table = text.find("Guiding assistant: 30 s watched");
    ASSERT_NE(table, std::string::npos) << text;
    // A position less than npos simply means the text was found.
    EXPECT_LT(text.find("Calibration: completed"), std::string::npos);
    EXPECT_NE(text.find("StackTime", table), std::string::npos) << text;
    EXPECT_NE(text.find("Guiding: 20 s"), std::string::npos) << text;
    const std::string debug = test::ReadFile(tmp / "run/Corvale/QVDebug.log");
    EXPECT_NE(debug.find("Guiding assistant applied StackTime"), std::string::npos);
}

TEST_F(HeadlessRunTest, BadCommandLinesAreRefusedBeforeAnythingRuns) {
    const std::vector<std::vector<std::string>> bad = {
        {"--headless", "--calibrate"},  // no --simulate
        {"--headless", "--simulate", "--sim", "warp=9"},
        {"--headless", "--simulate", "--sim", "seeing=-1"},
        {"--headless", "--simulate", "--setup", tmp / "missing.qv"},
        {"--headless", "--simulate", "--set", "Nope=1", "--folder", tmp / "run"},
        {"--headless", "--simulate", "--guide"},
        {"--headless", "--simulate", "--apply"},  // without --assist
        {"--headless", "--simulate", "--assist", "soon"},
    };
    // Every bad line must return kHeadlessUsage, print a "corvale: " error and leave out empty,
    // which shows the refusal comes before any run output.
    for (const auto& arguments : bad) {
        EXPECT_EQ(Run(arguments), kHeadlessUsage) << arguments.back();
        EXPECT_NE(err.str().find("corvale: "), std::string::npos);
        EXPECT_TRUE(out.str().empty());
    }
    // --help counts as success and prints the usage text on out, not err.
    EXPECT_EQ(Run({"--headless", "--help"}), kHeadlessOk);
    EXPECT_NE(out.str().find("Usage: corvale --headless --simulate"), std::string::npos);
}

TEST_F(HeadlessRunTest, AFailedCalibrationIsReportedAndSkipsGuiding) {
    // star_x=3000 places the star far outside the 320x240 frame that Run adds, so calibration
    // finds no guide star.
    const int status = Run({"--headless", "--simulate", "--calibrate", "--guide", "60", "--sim",
                            "star_x=3000", "--folder", tmp / "run"});
    // A run that started but failed returns kHeadlessRunFailed, a different code from the usage
    // error.
    EXPECT_EQ(status, kHeadlessRunFailed);
    EXPECT_NE(out.str().find("FAILED: the calibration did not complete"), std::string::npos);
    EXPECT_NE(out.str().find("Guiding: not run"), std::string::npos);
    EXPECT_NE(err.str().find("no guide star was found"), std::string::npos);
}

TEST_F(HeadlessRunTest, AFullDiskIsToldOnceCountedInTheSummaryAndFailsTheRun) {
    // status is declared outside the block, so the file reads below run after the size limit's
    // scope has ended.
    int status = 0;
    {
        test::FileSizeLimit disk(8000);  // the log heads and a few rows, then the disk is full
        status =
            Run({"--headless", "--simulate", "--guide", "30", "--log", "--folder", tmp / "run"});
    }
    EXPECT_EQ(status, kHeadlessRunFailed);
    const std::string text = out.str();
    EXPECT_NE(text.find("guide log rows LOST: "), std::string::npos) << text;
    EXPECT_NE(text.find("FAILED: guide log rows were lost"), std::string::npos) << text;
    const std::string messages = err.str();
    const std::size_t told = messages.find("guide log cannot be written");
    ASSERT_NE(told, std::string::npos) << messages;
    // A second search, starting one past the first hit, proves the disk-full message is printed
    // only once.
    EXPECT_EQ(messages.find("guide log cannot be written", told + 1), std::string::npos);
    const std::string debug = test::ReadFile(tmp / "run/Corvale/QVDebug.log");
    ASSERT_FALSE(debug.empty());
    // Even with the disk full, the debug log must end with a newline, so its last line was written
    // whole.
    EXPECT_EQ(debug.back(), '\n');
}

}  // namespace
}  // namespace corvale
