/*
 * Feeds damaged setup files to SetupModel and checks that the damage stays local. Each test starts
 * from the hand-written data file, changes lines, loads the result and compares key by key through
 * FormatSetupLine against a clean load. The file holds one key per line in SetupKeys order, so a
 * key's table index is also its line number. Tests also check the load report, the single prompt
 * the user sees, and that neither a load nor a failed save changes what is on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "corvale/setup/setup_file_format.h"
#include "corvale/setup/setup_keys.h"
#include "tests/corvale/setup/setup_fixture.h"

namespace corvale {
namespace {

using test::DataFile;
using test::Lines;
using test::ReadFile;

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // Every line, the last included, ends with a newline, matching how setup files are
        // written.
        text += line + "\n";
    }
    return text;
}

// Linear search of the key table. On a missing name the test is failed, but index 0 is returned so
// the loop can go on.
std::size_t IndexOf(std::string_view name) {
    for (std::size_t i = 0; i < SetupKeys().size(); ++i) {
        if (SetupKeys()[i].name == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no key " << name;
    return 0;
}

class SetupBadInputTest : public test::SetupFixture {
protected:
    // The hand-written setup as a clean load gives it.
    SetupData Clean() {
        SetupModel clean(log, prompt, workingDirectory, userFolder);
        EXPECT_TRUE(clean.LoadSetup(DataFile("hand_written.qv")));
        // Cleared so that the prompts a test counts come only from the load under test.
        prompt.Clear();
        return clean.Data();
    }
};

// One bad line costs only its own value: the lines after it load as in the clean file, the
// user is told, and the file on disk stays as it was.
TEST_F(SetupBadInputTest, ABadLineLosesOnlyItsOwnValue) {
    const SetupData clean = Clean();
    const SetupData defaults;
    struct Case {
        std::string key;
        std::string line;
    };
    // Each line either cannot be parsed (no value, no blank after the key, non-numeric text, too
    // many hex digits, a float overflow) or parses to a value the load must reject, such as 70000
    // for a port, which exceeds 65535.
    const std::vector<Case> cases = {
        {"Aperture", "Aperture abc"},
        {"FNum", "FNum nan"},
        {"Barlow", "Barlow -inf"},
        {"SecObs", "SecObs"},
        {"DecRate", "DecRate0.5"},
        {"Rotation", "Rotation 1e999"},
        {"BkgThreshold", "BkgThreshold 99999999999"},
        {"LPTPort", "LPTPort 1ffffffff"},
        {"LockRadius", "LockRadius 1e30"},
        {"GuideX", "GuideX x320"},
        {"BroadcastMask", "BroadcastMask"},
        {"CalibrationState", "CalibrationState ?"},
        // Readable, but beyond anything the arithmetic downstream can take.
        {"Aperture", "Aperture 340282346638528859811704183484516925440.000000"},
        {"FNum", "FNum 2147483647"},
        {"Barlow", "Barlow 3.4e38"},
        {"CalFactor", "CalFactor 3.4e38"},
        {"CalFactor", "CalFactor 0"},
        {"PixSize", "PixSize 1e-38"},
        {"GuideY", "GuideY -2147483648"},
        {"GuideX", "GuideX 2147483647"},
        {"LockRadius", "LockRadius 2147483647"},
        {"BroadcastPort", "BroadcastPort 70000"},
    };
    const std::vector<std::string> original = Lines(ReadFile(DataFile("hand_written.qv")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines = original;
        // Only the line at the key's position is replaced; every other line keeps the clean text.
        lines[IndexOf(c.key)] = c.line;
        const std::string path = Write("bad.qv", Join(lines));
        SetupModel m(log, prompt, workingDirectory, userFolder);
        prompt.Clear();
        ASSERT_TRUE(m.LoadSetup(path));
        EXPECT_EQ(m.LastLoadReport().unreadableKeys, std::vector<std::string>{c.key});
        for (std::size_t i = 0; i < SetupKeys().size(); ++i) {
            if (i != IndexOf(c.key)) {
                EXPECT_EQ(FormatSetupLine(SetupKeys()[i], m.Data()),
                          FormatSetupLine(SetupKeys()[i], clean));
            }
        }
        // The bad key falls back to its default instead of keeping whatever was parsed.
        EXPECT_EQ(FormatSetupLine(SetupKeys()[IndexOf(c.key)], m.Data()),
                  FormatSetupLine(SetupKeys()[IndexOf(c.key)],
                                  c.key == "CalibrationState" ? SetupData{} : defaults));
        // Exactly one prompt for the whole load, and it names the key.
        ASSERT_EQ(prompt.Entries().size(), 1u);
        EXPECT_NE(prompt.Entries()[0].text.find("could not be read completely"), std::string::npos);
        EXPECT_NE(prompt.Entries()[0].text.find(c.key), std::string::npos);
        EXPECT_EQ(ReadFile(path), Join(lines));
    }
}

TEST_F(SetupBadInputTest, OverlongAndBlankLessTextLines) {
    const SetupData clean = Clean();
    std::vector<std::string> lines = Lines(ReadFile(DataFile("hand_written.qv")));
    // 130 two-byte characters: the cut must not split one.
    std::string longName;
    for (int i = 0; i < 130; ++i) {
        longName += "\xC3\xA9";
    }
    lines[IndexOf("UserName")] = "UserName " + longName;
    lines[IndexOf("ScopeDesc")] = "ScopeDesc " + std::string(5000, 'x');
    // A text key with no blank after its name loads as empty and is reported neither as shortened
    // nor as unreadable.
    lines[IndexOf("Location")] = "LocationWithoutBlank";
    ASSERT_TRUE(model.LoadSetup(Write("long.qv", Join(lines))));
    EXPECT_EQ(model.Data().UserName, longName.substr(0, 126));
    EXPECT_EQ(model.Data().ScopeDesc, std::string(127, 'x'));
    EXPECT_EQ(model.Data().Location, "");
    EXPECT_EQ(model.Data().BlockNCorr, clean.BlockNCorr);
    EXPECT_EQ(model.Data().CameraName, clean.CameraName);
    // Both cut keys appear, in table order, in one report and one prompt.
    EXPECT_EQ(model.LastLoadReport().shortenedKeys,
              (std::vector<std::string>{"UserName", "ScopeDesc"}));
    ASSERT_EQ(prompt.Entries().size(), 1u);
    EXPECT_NE(prompt.Entries()[0].text.find("Texts cut to 127 characters: UserName, ScopeDesc"),
              std::string::npos);
}

TEST_F(SetupBadInputTest, ExtraLinesAndBlankLinesAreHarmless) {
    const SetupData clean = Clean();
    std::vector<std::string> lines = Lines(ReadFile(DataFile("hand_written.qv")));
    // The blank line does not shift positions: the values after it still land on their own keys.
    lines.insert(lines.begin() + 1, "");  // blank line between two numbers
    lines.push_back("SomethingNew 42");
    lines.push_back("more text");
    ASSERT_TRUE(model.LoadSetup(Write("extra.qv", Join(lines))));
    EXPECT_EQ(FormatSetupText(model.Data(), 0), FormatSetupText(clean, 0));
    // Lines after the last key set extraContent without counting as damage or prompting the user.
    EXPECT_TRUE(model.LastLoadReport().extraContent);
    EXPECT_FALSE(model.LastLoadReport().Damaged());
    EXPECT_TRUE(prompt.Entries().empty());
}

TEST_F(SetupBadInputTest, BinaryGarbageLoadsSafelyAndSavesAsACleanFile) {
    // A fixed seed makes the garbage identical on every run.
    std::mt19937 random(20261208);
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{300}, std::size_t{5000}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        std::string garbage(size, '\0');
        for (char& c : garbage) {
            c = static_cast<char>(random() % 256);
        }
        SetupModel m(log, prompt, workingDirectory, userFolder);
        // Even random bytes load successfully. What is checked is that the numbers stay finite,
        // CalibrationState keeps only its low six bits, and the file is not rewritten.
        ASSERT_TRUE(m.LoadSetup(Write("garbage.qv", garbage)));
        EXPECT_TRUE(std::isfinite(m.Data().Aperture));
        EXPECT_EQ(m.Data().CalibrationState & ~63, 0);
        EXPECT_EQ(ReadFile(temp / "garbage.qv"), garbage);

        ASSERT_TRUE(m.SaveSetupAs(temp / "resaved.qv"));
        // Saving writes all 67 keys, one per line, and that file reloads without an unreadable
        // key.
        EXPECT_EQ(Lines(ReadFile(temp / "resaved.qv")).size(), 67u);
        SetupModel again(log, prompt, workingDirectory, userFolder);
        ASSERT_TRUE(again.LoadSetup(temp / "resaved.qv"));
        EXPECT_TRUE(again.LastLoadReport().unreadableKeys.empty());
    }
}

TEST_F(SetupBadInputTest, AFileThatCannotBeOpenedKeepsEveryField) {
    ASSERT_TRUE(model.LoadSetup(DataFile("hand_written.qv")));
    const std::string before = FormatSetupText(model.Data(), 0);
    std::filesystem::create_directory(temp / "folder.qv");
    // A missing file and a folder with a setup file's name fail in the same way.
    for (const std::string& path : {temp / "missing.qv", temp / "folder.qv"}) {
        SCOPED_TRACE(path);
        prompt.Clear();
        EXPECT_FALSE(model.LoadSetup(path));
        const std::string message = "Cannot open setup file " + path + " - using default values";
        EXPECT_EQ(prompt.Texts(), std::vector<std::string>{message});
        EXPECT_TRUE(Logged(message));
        EXPECT_EQ(FormatSetupText(model.Data(), 0), before);
        // The current file name becomes "Default" while the fields keep the previous load's
        // values.
        EXPECT_EQ(model.FileName(), "Default");
    }
    // A failed load still dumps the unchanged setup into the debug log.
    EXPECT_TRUE(Logged("Dumped setup to " + log.Path()));
}

TEST_F(SetupBadInputTest, ASaveThatCannotWriteLeavesEverythingAsItWas) {
    ASSERT_TRUE(model.SaveSetupAs(temp / "good.qv"));
    const std::string goodText = ReadFile(temp / "good.qv");
    model.Data().Aperture = 1;

    prompt.Clear();
    // The folder does not exist, so the save fails and the current file name stays good.qv.
    EXPECT_FALSE(model.SaveSetupAs(temp / "nofolder/new.qv"));
    EXPECT_EQ(model.FileName(), temp / "good.qv");
    ASSERT_EQ(prompt.Entries().size(), 1u);
    EXPECT_NE(prompt.Entries()[0].text.find("Cannot save setup file " + (temp / "nofolder/new.qv")),
              std::string::npos);
    EXPECT_TRUE(Logged("Cannot open file " + (temp / "nofolder/new.qv") + " to save setup info"));
    // The log also records the working directory at the time of the failure.
    EXPECT_TRUE(Logged("currentdir is " + temp.Path()));

    // The current file has become a folder: the save fails, nothing inside it is touched.
    std::filesystem::remove(temp / "good.qv");
    std::filesystem::create_directory(temp / "good.qv");
    test::WriteFile(temp / "good.qv/inside", goodText);
    // The failed save must neither write into nor replace the folder that now holds the name.
    EXPECT_FALSE(model.SaveSetup());
    EXPECT_EQ(ReadFile(temp / "good.qv/inside"), goodText);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()),
                            std::filesystem::directory_iterator()),
              2);  // the user folder tree and good.qv: no temporary file left behind
}

}  // namespace
}  // namespace corvale
