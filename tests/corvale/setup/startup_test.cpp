/*
 * Tests the startup path. It covers parsing and cleaning a setup name from a command line, the
 * recent-file list kept in a profile store, how LoadStartupSetup picks a setup, and PrintSetup
 * writing a setup and its derived values to streams. LoadStartupSetup puts a command-line path at
 * the head of the recent list before loading. Otherwise it takes the list's first entry, and with
 * both empty it falls back to the default file in the user folder.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "corvale/setup/app_version.h"
#include "corvale/setup/command_line.h"
#include "corvale/setup/derived_values.h"
#include "corvale/setup/recent_files.h"
#include "corvale/setup/setup_file_format.h"
#include "corvale/setup/setup_name.h"
#include "corvale/setup/setup_report.h"
#include "corvale/setup/startup_setup.h"
#include "platform/ini_profile_store.h"
#include "platform/memory_profile_store.h"
#include "tests/corvale/setup/setup_fixture.h"

namespace corvale {
namespace {

using test::DataFile;

TEST(CommandLine, OneSetupPathOptionallyQuoted) {
    // Quotes are removed, even an unmatched opening one; a blank after the closing quote is
    // dropped; and an empty pair gives an empty path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/ScopeSetup.qv", "/home/u/ScopeSetup.qv"},
        {"\"/home/u/My Setups/a.qv\"", "/home/u/My Setups/a.qv"},
        {"\"/home/u/a.qv\" ", "/home/u/a.qv"},
        {"\"/home/u/a.qv", "/home/u/a.qv"},
        {"\"\"", ""},
        {"", ""},
    };
    for (const auto& [line, path] : cases) {
        EXPECT_EQ(SetupPathFromCommandLine(line), path) << line;
    }
    // Arguments are joined with single blanks, so a path split at its space comes back whole.
    EXPECT_EQ(JoinCommandLine({"/home/u/My", "Setups/a.qv"}), "/home/u/My Setups/a.qv");
    EXPECT_EQ(JoinCommandLine({}), "");
}

TEST(SetupName, CleaningKeepsEveryCharacterOfThePathItself) {
    // Surrounding quotes, blanks, carriage return and line feed are stripped, but digits, dashes
    // and a longer extension inside the path stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"/home/u/a.qv\" \r\n", "/home/u/a.qv"},
        {"/home/u/setup.qv2", "/home/u/setup.qv2"},
        {"./2024-setup.qv", "./2024-setup.qv"},
        {"  \"\"  ", ""},
    };
    for (const auto& [name, cleaned] : cases) {
        EXPECT_EQ(CleanSetupName(name), cleaned) << name;
    }
    EXPECT_EQ(SetupNameForDisplay(""), "NoFile");
    EXPECT_EQ(SetupNameForDisplay("/short.qv"), "/short.qv");
    const std::string longName = "/home/observer/" + std::string(30, 'd') + "/ScopeSetup.qv";
    // The name is 59 characters long, so the display keeps its last 40.
    EXPECT_EQ(SetupNameForDisplay(longName), longName.substr(longName.size() - 40));
    EXPECT_EQ(WindowTitle(), "Corvale 6.1.0");
}

TEST(RecentFileList, KeepsFourMostRecentFirstAndSurvivesARestart) {
    test::TempFolder temp;
    const std::string profile = temp / "cfg/Corvale/Corvale.conf";
    {
        IniProfileStore store(profile);
        RecentFileList recent(store);
        EXPECT_EQ(recent.First(), std::nullopt);
        for (const char* path : {"/a.qv", "/b.qv", "/c.qv", "/d.qv", "/e.qv"}) {
            // Adding a fifth path drops the oldest, "/a.qv": the list keeps four, newest first.
            EXPECT_TRUE(recent.Add(path));
        }
        EXPECT_EQ(recent.Entries(), (std::vector<std::string>{"/e.qv", "/d.qv", "/c.qv", "/b.qv"}));
        // A path already present moves to the front instead of being duplicated, and an empty path
        // is ignored.
        recent.Add("/c.qv");  // choosing an entry moves it to the top
        recent.Add("");
        EXPECT_EQ(recent.Entries(), (std::vector<std::string>{"/c.qv", "/e.qv", "/d.qv", "/b.qv"}));
    }
    // A new store on the same file sees the same list, with the newest entry under key File1.
    IniProfileStore reopened(profile);
    RecentFileList recent(reopened);
    EXPECT_EQ(recent.Entries(), (std::vector<std::string>{"/c.qv", "/e.qv", "/d.qv", "/b.qv"}));
    EXPECT_EQ(reopened.Read(RecentFileList::kSection, "File1"), "/c.qv");
}

class StartupTest : public test::SetupFixture {
protected:
    MemoryProfileStore profile;
    RecentFileList recent{profile};
};

TEST_F(StartupTest, QuotedCommandLinePathIsLoadedAndBecomesTheFirstRecentFile) {
    recent.Add("/older.qv");
    const std::string path = Write("My Setup.qv", test::ReadFile(DataFile("hand_written.qv")));
    ASSERT_TRUE(LoadStartupSetup("\"" + path + "\"", recent, model, log));
    // The command-line path goes in front of the entries already present.
    EXPECT_EQ(recent.Entries(), (std::vector<std::string>{path, "/older.qv"}));
    EXPECT_EQ(model.FileName(), path);
    EXPECT_FLOAT_EQ(model.Data().Aperture, 80);
    EXPECT_TRUE(Logged("cmdline setup file: \"" + path + "\""));
    EXPECT_TRUE(Logged("cmdline after parsing - inserting into MRU: " + path));
    EXPECT_TRUE(Logged("Have good setupname from MRU"));
    EXPECT_TRUE(Logged("Loaded setup " + path));

    // Quotes, a trailing blank and a line break around the name open the same file.
    SetupModel again(log, prompt, workingDirectory, userFolder);
    // LoadSetup cleans the name in the same way before opening it.
    ASSERT_TRUE(again.LoadSetup("\"" + path + "\" \r\n"));
    EXPECT_EQ(again.FileName(), path);
}

TEST_F(StartupTest, EmptyListAndNoCommandLineLoadTheDefaultFile) {
    SetupData inFolder;
    inFolder.Aperture = 127;
    // The default file sits in the user folder as ScopeSetup.qv.
    test::WriteFile(model.DefaultSetupPath(), FormatSetupText(inFolder, 0));
    ASSERT_TRUE(LoadStartupSetup("", recent, model, log));
    EXPECT_FLOAT_EQ(model.Data().Aperture, 127);
    EXPECT_EQ(model.DefaultSetupPath(), userFolder + "/ScopeSetup.qv");
    // The current file name stays the short name, and the default file is not added to the recent
    // list.
    EXPECT_EQ(model.FileName(), "ScopeSetup.qv");
    EXPECT_TRUE(recent.Entries().empty());
    EXPECT_TRUE(Logged("MRU is empty"));
    EXPECT_TRUE(Logged("Loading setup from Documents/Corvale/ScopeSetup.qv"));
    EXPECT_TRUE(Logged("Loaded setup NoNameGiven -> ScopeSetup.qv"));
}

TEST_F(StartupTest, AMissingCommandLineFileStillLeadsTheListAndFailsWithItsMessage) {
    const std::string path = temp / "gone.qv";
    // The load fails because the file is gone, yet the path was added to the list first, and the
    // fields keep their defaults (Aperture 200).
    EXPECT_FALSE(LoadStartupSetup(path, recent, model, log));
    EXPECT_EQ(recent.First(), path);
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"Cannot open setup file " + path +
                                                       " - using default values"});
    EXPECT_FLOAT_EQ(model.Data().Aperture, 200);
}

TEST_F(StartupTest, TheFirstRecentFileIsLoadedWithoutACommandLine) {
    const std::string path = Write("recent.qv", test::ReadFile(DataFile("hand_written.qv")));
    recent.Add(path);
    recent.Add(temp / "other.qv");
    // Re-adding puts the path first again, so it is the one loaded.
    recent.Add(path);  // chosen from the menu: first again
    ASSERT_TRUE(LoadStartupSetup("", recent, model, log));
    EXPECT_EQ(model.FileName(), path);
}

TEST_F(StartupTest, PrintSetupShowsEveryFieldAndTheDerivedValues) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(PrintSetup(model, DataFile("hand_written.qv"), out, err), 0);
    const std::vector<std::string> lines = test::Lines(out.str());
    // 67 key lines, then 8 derived lines.
    ASSERT_EQ(lines.size(), 67u + 8u);
    EXPECT_EQ(lines[0], "Aperture 80.000000");
    EXPECT_EQ(lines[15], "LPTPort 0");
    EXPECT_EQ(lines[66], "CameraName USB2.0 Camera: Guide Cam");
    const auto value = [&](std::size_t index, const std::string& key) {
        EXPECT_EQ(lines[index].rfind(key + " ", 0), 0u) << lines[index];
        return std::stod(lines[index].substr(key.size() + 1));
    };
    // 924 / 80 = 11.55: the calibrated focal length divided by the 80 aperture.
    EXPECT_NEAR(value(67, "CalibratedFNumber"), 11.55, 1e-5);
    EXPECT_NEAR(value(68, "CalibratedFocalLength"), 924, 1e-4);
    EXPECT_NEAR(value(72, "AiryFWHM"), AiryFwhmArcSec(80, 0, 550), 1e-6);
    EXPECT_TRUE(err.str().empty());

    std::ostringstream out2;
    std::ostringstream err2;
    // An unreadable file returns 1 and prints nothing to out.
    EXPECT_EQ(PrintSetup(model, temp / "none.qv", out2, err2), 1);
    EXPECT_TRUE(out2.str().empty());
    EXPECT_NE(err2.str().find("cannot read setup file " + (temp / "none.qv")), std::string::npos);

    std::ostringstream out3;
    std::ostringstream err3;
    const std::string damaged = Write("damaged.qv", "Aperture abc\nFNum 8\n");
    // A readable but damaged file still prints and returns 0. The error stream names the bad key
    // and says how many of the 67 keys the file holds.
    EXPECT_EQ(PrintSetup(model, damaged, out3, err3), 0);
    EXPECT_NE(err3.str().find("value of Aperture could not be read"), std::string::npos);
    EXPECT_NE(err3.str().find("holds 2 of 67 keys"), std::string::npos);
}

}  // namespace
}  // namespace corvale
