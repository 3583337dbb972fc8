/*
 * Tests the setup file format and SetupModel's load and save paths. SetupKeys fixes one "name
 * value" line per key, in table order. Loading takes values by line position, then applies each
 * key's load and missing-value rules and Calculate; saving writes the table back out. Tests write
 * text files into the fixture's temporary folder, load them, and compare whole texts or single
 * lines built with FormatSetupText and FormatSetupLine, so any field that differs shows up as a
 * failing line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "corvale/setup/setup_file_format.h"
#include "corvale/setup/setup_keys.h"
#include "tests/corvale/setup/fake_mount.h"
#include "tests/corvale/setup/setup_fixture.h"
#include "tests/platform/comma_locale.h"

namespace corvale {
namespace {

using test::DataFile;
using test::Lines;
using test::ReadFile;

// Linear search by name. A miss fails the test and returns the first key, so callers still get a
// valid reference.
const SetupKey& Key(std::string_view name) {
    for (const SetupKey& key : SetupKeys()) {
        if (key.name == name) {
            return key;
        }
    }
    ADD_FAILURE() << "no key " << name;
    return SetupKeys()[0];
}

std::size_t IndexOf(std::string_view name) {
    // Works because Key returns a reference into the contiguous key table, so the pointer
    // difference is the key's index, which is also its line number.
    return static_cast<std::size_t>(&Key(name) - SetupKeys().data());
}

// The file text with the line of `key` replaced by `line`.
std::string WithLine(const std::string& text, std::string_view key, const std::string& line) {
    // The key's table index serves as the line index, so the text must hold one line per key in
    // table order.
    std::vector<std::string> lines = Lines(text);
    lines[IndexOf(key)] = line;
    std::string joined;
    for (const std::string& l : lines) {
        joined += l + "\n";
    }
    return joined;
}

// The first `count` lines of a file text.
std::string FirstLines(const std::string& text, std::size_t count) {
    std::string joined;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
        joined += lines[i] + "\n";
    }
    return joined;
}

class SetupFileTest : public test::SetupFixture {};

TEST_F(SetupFileTest, DefaultsAreWrittenInTheExactFileFormat) {
    // FormatSetupText with 0 must reproduce the stored defaults file byte for byte, and the table
    // must hold 67 keys.
    EXPECT_EQ(FormatSetupText(SetupData{}, 0), ReadFile(DataFile("defaults.qv")));
    EXPECT_EQ(SetupKeys().size(), 67u);
}

TEST_F(SetupFileTest, HandWrittenFileLoadsToTheExpectedFields) {
    ASSERT_TRUE(model.LoadSetup(DataFile("hand_written.qv")));
    const SetupData& d = model.Data();
    EXPECT_FLOAT_EQ(d.Aperture, 80);
    EXPECT_FLOAT_EQ(d.FNum, 5.5f);
    EXPECT_FLOAT_EQ(d.Declination, -12.5f);
    EXPECT_TRUE(d.ViewParity);
    EXPECT_EQ(d.LPTPort, 0);
    EXPECT_EQ(d.BkgThreshold, 35);
    EXPECT_EQ(d.UserName, "Ada Lovelace");
    EXPECT_EQ(d.ScopeDesc, "8\" SCT with 0.63 reducer");
    EXPECT_EQ(d.Location, "Backyard, Tenerife");
    EXPECT_TRUE(d.BlockNCorr);
    EXPECT_EQ(d.GuideX, 320);
    EXPECT_EQ(d.GuideY, 240);
    EXPECT_FALSE(d.PromptLogComment);
    EXPECT_EQ(d.OutputDir, "/srv/guiding/logs");
    EXPECT_EQ(d.ASCOMScopeName, "alpaca://127.0.0.1:11111/telescope/0");
    EXPECT_EQ(d.LockRadius, 25);
    EXPECT_EQ(d.BroadcastMask, "127.0.0.255");
    EXPECT_EQ(d.BroadcastPort, 4000);
    EXPECT_FALSE(d.CalcSeeing);
    // Only the low six bits of the stored 199 are kept: 199 & 63 = 7.
    EXPECT_EQ(d.CalibrationState, 199 & 63);
    EXPECT_FLOAT_EQ(d.CalibrationStateRotation, 31);
    EXPECT_FLOAT_EQ(d.MaxMove, 1500);
    EXPECT_EQ(d.Exposure, -3);
    EXPECT_TRUE(d.ConnectToASCOM);
    EXPECT_FLOAT_EQ(d.PulsePollTime, 25);
    EXPECT_EQ(d.CameraName, "USB2.0 Camera: Guide Cam");
    // What the load rules and Calculate change.
    EXPECT_FALSE(d.IgnoreSatStars);
    EXPECT_TRUE(d.AdvancedView);
    EXPECT_EQ(d.GuideMode, 1);
    EXPECT_FLOAT_EQ(d.FramesPerSecond, 60);
    // The session's flip flags follow the loaded calibration state: with 7, the first two are set
    // and EWRevOnFlip is not.
    EXPECT_TRUE(model.Session().Rot180OnFlip);
    EXPECT_TRUE(model.Session().NSRevOnFlip);
    EXPECT_FALSE(model.Session().EWRevOnFlip);
    EXPECT_FALSE(model.LastLoadReport().Damaged());
    EXPECT_TRUE(prompt.Entries().empty());
    EXPECT_EQ(model.FileName(), DataFile("hand_written.qv"));

    // The same file with carriage returns loads the same.
    std::string crlf;
    for (const std::string& line : Lines(ReadFile(DataFile("hand_written.qv")))) {
        crlf += line + "\r\n";
    }
    SetupModel other(log, prompt, workingDirectory, userFolder);
    ASSERT_TRUE(other.LoadSetup(Write("crlf.qv", crlf)));
    // Carriage returns are dropped on load, so "\r\n" endings give the same fields as "\n".
    EXPECT_EQ(FormatSetupText(other.Data(), 0), FormatSetupText(d, 0));
}

TEST_F(SetupFileTest, EveryStoredValueSurvivesASaveAndLoad) {
    SetupData& d = model.Data();
    std::size_t index = 0;
    // Gives every key a value that differs from its default. Floats get 5.25 plus the index, which
    // is exact in binary and survives six decimals; ints get 7 plus the index; bools are flipped;
    // strings carry the key's name.
    for (const SetupKey& key : SetupKeys()) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(d.*member)>;
                if constexpr (std::is_same_v<T, float>) {
                    d.*member = 5.25f + static_cast<float>(index);
                } else if constexpr (std::is_same_v<T, int>) {
                    d.*member = 7 + static_cast<int>(index);
                } else if constexpr (std::is_same_v<T, bool>) {
                    d.*member = !(SetupData{}.*member);
                } else {
                    // A kWord value is written without a blank ("word-Name"), while a text value
                    // may contain one.
                    d.*member = key.kind == SetupValueKind::kWord ? "word-" + std::string(key.name)
                                                                  : "text " + std::string(key.name);
                }
            },
            key.field);
        ++index;
    }
    // -1 is saved in hex as ffffffff and must load back as -1.
    d.LPTPort = -1;
    SetupData expected = d;
    ASSERT_TRUE(model.SaveSetupAs(temp / "all.qv"));

    SetupModel loaded(log, prompt, workingDirectory, userFolder);
    ASSERT_TRUE(loaded.LoadSetup(temp / "all.qv"));
    // Changed by the load rules and Calculate; ConnectToASCOM reflects the (absent) mount.
    expected.AdvancedView = true;
    expected.GuideMode = 1;
    expected.FramesPerSecond = 60;
    expected.IgnoreSatStars = false;
    expected.CalibrationState &= 63;
    // With no mount attached, ConnectToASCOM is saved as -1, which loads back as true.
    expected.ConnectToASCOM = true;
    EXPECT_EQ(FormatSetupText(loaded.Data(), 0), FormatSetupText(expected, 0));
    EXPECT_FALSE(loaded.LastLoadReport().Damaged());
}

// Keys after the cut are missing: each takes its rule. The model holds the hand-written
// setup before, so "unchanged" is visible.
TEST_F(SetupFileTest, MissingKeysFollowTheirRules) {
    const SetupData defaults;
    // The cuts are an empty file and files ending right after CorvaPeriod, LockRadius and
    // PulsePollTime. Every one of these loads still succeeds.
    for (const std::size_t cut : {std::size_t{0}, IndexOf("CorvaPeriod") + 1,
                                  IndexOf("LockRadius") + 1, IndexOf("PulsePollTime") + 1}) {
        SCOPED_TRACE("file stops after " + std::to_string(cut) + " lines");
        SetupModel m(log, prompt, workingDirectory, userFolder);
        ASSERT_TRUE(m.LoadSetup(DataFile("hand_written.qv")));
        const SetupData before = m.Data();
        // The truncated defaults text is loaded over the hand-written setup, so a key that keeps
        // its old value can be told apart from one reset to its default.
        ASSERT_TRUE(m.LoadSetup(Write("cut.qv", FirstLines(FormatSetupText(defaults, 0), cut))));
        const SetupData& after = m.Data();
        EXPECT_EQ(m.LastLoadReport().linesRead, cut);
        EXPECT_TRUE(m.LastLoadReport().unreadableKeys.empty());
        // Only keys from the cut onward are missing. Each is checked against what its MissingRule
        // gives, starting from the loaded value, so keys under any other rule are covered only by
        // the worked cases below.
        for (std::size_t i = cut; i < SetupKeys().size(); ++i) {
            const SetupKey& key = SetupKeys()[i];
            SetupData want = after;
            std::visit(
                [&](auto member) {
                    using T = std::remove_cvref_t<decltype(want.*member)>;
                    if (key.missing == MissingRule::kUnchanged) {
                        want.*member = before.*member;
                    } else if (key.missing == MissingRule::kZero) {
                        want.*member = T{};
                    } else if (key.missing == MissingRule::kDefault) {
                        want.*member = defaults.*member;
                    }
                },
                key.field);
            if (key.name == "OutputDir") {
                // A missing OutputDir falls back to the user folder, whatever its rule.
                want.OutputDir = userFolder;
            } else if (key.name == "AdvancedView" || key.name == "FramesPerSecond") {
                continue;  // Calculate sets them
            }
            EXPECT_EQ(FormatSetupLine(key, after), FormatSetupLine(key, want));
        }
        // For every cut, a missing CameraName loads as "UnknownCamera" and IgnoreSatStars ends
        // false.
        EXPECT_EQ(after.CameraName, "UnknownCamera");
        EXPECT_FALSE(after.IgnoreSatStars);
        // The worked cases, independent of the key table.
        if (cut == IndexOf("LockRadius") + 1) {
            EXPECT_EQ(after.BroadcastMask, SetupData{}.BroadcastMask);
            EXPECT_EQ(after.BroadcastPort, 1277);
            EXPECT_TRUE(after.CalcSeeing);
            EXPECT_FLOAT_EQ(after.MinMove, 30);
            EXPECT_FLOAT_EQ(after.MaxMove, 900);
            EXPECT_FLOAT_EQ(after.HotPixelNSigma, 4);
            EXPECT_EQ(after.Exposure, -5);
            EXPECT_EQ(after.Gain, 50);
            EXPECT_FLOAT_EQ(after.PulsePollTime, 50);
            EXPECT_FALSE(after.ConnectToASCOM);
            EXPECT_FALSE(after.DoBroadcast);
            EXPECT_TRUE(after.EWReversed);           // unchanged
            EXPECT_FLOAT_EQ(after.DitherRadius, 4);  // unchanged
            EXPECT_FLOAT_EQ(after.StackTime, 1);     // unchanged
            EXPECT_FALSE(after.KillHotPixels);
            EXPECT_FLOAT_EQ(after.RotatorAngle, 0);
        }
        if (cut == 0) {
            EXPECT_FLOAT_EQ(after.Aperture, 80);
            EXPECT_EQ(after.LPTPort, 0);
            EXPECT_EQ(after.UserName, "");
            EXPECT_EQ(after.ASCOMScopeName, "");
            EXPECT_FALSE(after.BlockNCorr);
            EXPECT_FALSE(after.PromptLogComment);
            EXPECT_TRUE(after.NSReversed);
            EXPECT_EQ(after.GuideX, 320);
            EXPECT_EQ(after.LockRadius, 25);
            EXPECT_EQ(after.OutputDir, userFolder);
        }
        EXPECT_EQ(after.GuideMode, 1);
        // When CalibrationState is missing, it is zero, Rot180OnFlip is not set, and
        // CalibrationStateRotation takes the Rotation value.
        if (cut <= IndexOf("CalibrationState")) {
            EXPECT_EQ(after.CalibrationState, 0);
            EXPECT_FALSE(m.Session().Rot180OnFlip);
            EXPECT_FLOAT_EQ(after.CalibrationStateRotation, after.Rotation);
        }
    }
}

TEST_F(SetupFileTest, SingleValueLoadRules) {
    const std::string base = FormatSetupText(SetupData{}, 0);
    struct Case {
        std::string key;
        std::string line;
        std::function<void(const SetupModel&)> check;
    };
    // Each case replaces one line of the defaults text and checks the value after the load rules.
    // A poll time of 2 comes out as 5, and a lock radius of 25.9 is cut to 25. LPTPort is read as
    // hex, a short OutputDir falls back to the user folder, and an empty CameraName becomes
    // "UnknownCamera". Any non-zero bool is true, and a wrong key name is ignored.
    const std::vector<Case> cases = {
        {"PulsePollTime", "PulsePollTime 2.000000",
         [](const SetupModel& m) { EXPECT_FLOAT_EQ(m.Data().PulsePollTime, 5); }},
        {"IgnoreSatStars", "IgnoreSatStars 1",
         [](const SetupModel& m) { EXPECT_FALSE(m.Data().IgnoreSatStars); }},
        {"CalibrationState", "CalibrationState 127",
         [](const SetupModel& m) {
             EXPECT_EQ(m.Data().CalibrationState, 63);
             EXPECT_TRUE(m.Session().Rot180OnFlip);
             EXPECT_TRUE(m.Session().NSRevOnFlip);
             EXPECT_TRUE(m.Session().EWRevOnFlip);
             EXPECT_FALSE(m.Session().WestPierSide);
         }},
        {"ConnectToASCOM", "ConnectToASCOM -1",
         [](const SetupModel& m) { EXPECT_TRUE(m.Data().ConnectToASCOM); }},
        {"OutputDir", "OutputDir C:",
         [this](const SetupModel& m) {
             EXPECT_EQ(m.Data().OutputDir, userFolder);
             EXPECT_TRUE(Logged("OutputDir is short so get UserFolderPath"));
         }},
        {"LockRadius", "LockRadius 25.900000",
         [](const SetupModel& m) { EXPECT_EQ(m.Data().LockRadius, 25); }},
        {"LPTPort", "LPTPort ffffffff",
         [](const SetupModel& m) { EXPECT_EQ(m.Data().LPTPort, -1); }},
        {"LPTPort", "LPTPort 1a", [](const SetupModel& m) { EXPECT_EQ(m.Data().LPTPort, 26); }},
        {"CameraName", "CameraName ",
         [](const SetupModel& m) { EXPECT_EQ(m.Data().CameraName, "UnknownCamera"); }},
        {"UserName", "UserName ", [](const SetupModel& m) { EXPECT_EQ(m.Data().UserName, ""); }},
        {"ViewParity", "ViewParity 5",
         [](const SetupModel& m) { EXPECT_TRUE(m.Data().ViewParity); }},
        {"Aperture", "Renamed 150.5",
         [](const SetupModel& m) { EXPECT_FLOAT_EQ(m.Data().Aperture, 150.5f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetupModel m(log, prompt, workingDirectory, userFolder);
        ASSERT_TRUE(m.LoadSetup(Write("one.qv", WithLine(base, c.key, c.line))));
        c.check(m);
        // None of these values counts as damage.
        EXPECT_FALSE(m.LastLoadReport().Damaged());
    }
}

TEST_F(SetupFileTest, ValuesAreTakenByPositionNotByKey) {
    std::vector<std::string> lines = Lines(ReadFile(DataFile("hand_written.qv")));
    // Names are not matched: after the swap, Aperture receives 5.5 and FNum receives 80.
    std::swap(lines[0], lines[1]);  // "FNum 5.5" first, then "Aperture 80"
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    ASSERT_TRUE(model.LoadSetup(Write("swapped.qv", text)));
    EXPECT_FLOAT_EQ(model.Data().Aperture, 5.5f);
    EXPECT_FLOAT_EQ(model.Data().FNum, 80);
}

TEST_F(SetupFileTest, SaveTargetsAndTheCurrentFileName) {
    std::filesystem::create_directories(temp / "out");
    model.Data().OutputDir = temp / "out";
    // Calculate switches the working directory to OutputDir, so the relative name below resolves
    // inside temp/out.
    model.Calculate();  // the output directory becomes the working directory
    ASSERT_TRUE(model.SaveSetupAs("relative.qv"));
    // The stored file name is the resolved full path, not the relative text.
    EXPECT_EQ(model.FileName(), temp / "out/relative.qv");
    EXPECT_TRUE(Logged("Dumped setup to " + (temp / "out/relative.qv")));

    model.Data().Aperture = 123;
    // SaveSetup rewrites the current file and logs it as "existing".
    ASSERT_TRUE(model.SaveSetup());
    EXPECT_EQ(Lines(ReadFile(temp / "out/relative.qv"))[0], "Aperture 123.000000");
    EXPECT_TRUE(Logged("Dumping setup to existing " + (temp / "out/relative.qv")));
}

TEST_F(SetupFileTest, ARelativeLoadIsSavedBackToTheSameFileAfterCalculateMovesTheDirectory) {
    std::filesystem::create_directories(temp / "out");
    SetupData data;
    data.OutputDir = temp / "out";
    Write("mine.qv", FormatSetupText(data, 0));
    // The relative name resolves against temp before the load's Calculate moves the working
    // directory to temp/out. The later SaveSetup therefore writes temp/mine.qv and creates nothing
    // in temp/out.
    ASSERT_TRUE(model.LoadSetup("mine.qv"));
    EXPECT_EQ(workingDirectory.Current(), temp / "out");
    model.Data().Aperture = 99;
    ASSERT_TRUE(model.SaveSetup());
    EXPECT_EQ(Lines(ReadFile(temp / "mine.qv"))[0], "Aperture 99.000000");
    EXPECT_FALSE(std::filesystem::exists(temp / "out/mine.qv"));
}

TEST_F(SetupFileTest, DumpToTheDebugLogAppendsTheLinesWithoutTimeStamps) {
    log.Start();
    ASSERT_TRUE(model.DumpSetupToDebugLog());
    const std::vector<std::string> lines = LogLines();
    // One stamped header, 67 unstamped key lines and one stamped footer make 69 lines. The
    // messages name the log file's own path.
    ASSERT_EQ(lines.size(), 69u);
    EXPECT_NE(lines.front().find(" : Dumping setup as " + log.Path()), std::string::npos);
    EXPECT_EQ(lines[1], "Aperture 200.000000");
    EXPECT_EQ(lines[67], "CameraName UnknownCamera");
    EXPECT_NE(lines.back().find(" : Dumped setup to " + log.Path()), std::string::npos);
}

TEST_F(SetupFileTest, ConnectToAscomIsWrittenFromTheMountState) {
    const auto savedValue = [&] {
        EXPECT_TRUE(model.SaveSetupAs(temp / "c.qv"));
        return Lines(ReadFile(temp / "c.qv"))[IndexOf("ConnectToASCOM")];
    };
    // With no mount the value is -1; with a mount it is 1 or 0 from IsConnected.
    EXPECT_EQ(savedValue(), "ConnectToASCOM -1");
    test::FakeMount mount;
    model.AttachMount(&mount);
    EXPECT_EQ(savedValue(), "ConnectToASCOM 1");
    mount.connected = false;
    EXPECT_EQ(savedValue(), "ConnectToASCOM 0");
}

TEST_F(SetupFileTest, NumbersUseAPointInAnyLocale) {
    // Switches to a locale whose decimal separator is a comma, and skips the test when none is
    // installed.
    test::CommaLocale comma(temp.Path());
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    test::FakeMount mount;
    model.AttachMount(&mount);
    ASSERT_TRUE(model.LoadSetup(DataFile("hand_written.qv")));
    EXPECT_FLOAT_EQ(model.Data().FNum, 5.5f);
    ASSERT_TRUE(model.SaveSetupAs(temp / "locale.qv"));
    EXPECT_EQ(Lines(ReadFile(temp / "locale.qv"))[1], "FNum 5.500000");
    // With a mount attached, loading tries to set the guide rates, and the logged rates use a
    // point too.
    EXPECT_TRUE(Logged("CanSetGuideRates: will try to set to 0.900000 0.750000"));
}

}  // namespace
}  // namespace corvale
