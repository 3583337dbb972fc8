/*
 * Drives the setup sheet the way a user would, typing with QTest into widgets found by object
 * name, with FakeSheetActions standing in for the mount and folder chooser and SetupFixture
 * supplying the model, prompt, log, working directory and temp folder. Edits reach the setup only
 * on an accepted OK; a refused value keeps the sheet open on its page and field with one prompt;
 * OK without edits and Cancel leave the saved file unchanged byte for byte. Jogs, pier flips, hot
 * pixel requests, folder choice and mount connection act at once and stay after Cancel. Each case
 * opens a new sheet and closes it before the next.
 */
#include "corvale/ui/dialogs/setup_sheet.h"

#include "corvale/ui/dialogs/mount_chooser_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "tests/common/qt_test_application.h"
#include "tests/corvale/setup/setup_fixture.h"
#include "tests/corvale/ui/dialogs/fake_sheet_actions.h"

namespace corvale::dialogs {
namespace {

using corvale::test::ReadFile;

class SetupSheetTest : public corvale::test::SetupFixture {
protected:
    // A new sheet reads the model as it is now; it is shown so visibility and focus checks mean
    // something.
    std::unique_ptr<SetupSheet> OpenSheet() {
        auto sheet = std::make_unique<SetupSheet>(model, actions, prompt, log, workingDirectory);
        sheet->show();
        return sheet;
    }

    // Loads the hand-written setup with a pixel size that three decimals cannot hold.
    void LoadFixture() {
        // A pixel size with four decimals cannot be shown exactly in a three-decimal field, so an
        // untouched OK must not write the shown value back; OutputDir is pointed at a folder that
        // exists under temp.
        std::string text = ReadFile(corvale::test::DataFile("hand_written.qv"));
        const std::string from = "PixSize 5.200000";
        text.replace(text.find(from), from.size(), "PixSize 5.212500");
        const std::filesystem::path output = temp / "out";
        std::filesystem::create_directories(output);
        const std::string out = "OutputDir /srv/guiding/logs";
        text.replace(text.find(out), out.size(), "OutputDir " + output.string());
        ASSERT_TRUE(model.LoadSetup(Write("fixture.qv", text)));
        // Prompts raised while loading would otherwise count in the tests' prompt checks.
        prompt.Clear();
    }

    // Saves the model to a temp file and returns its bytes for comparison.
    std::string SaveAs(const std::string& name) {
        const std::string path = temp / name;
        EXPECT_TRUE(model.SaveSetupAs(path));
        return ReadFile(path);
    }

    template <typename T = QLineEdit>
    static T* Find(SetupSheet& sheet, const QString& name) {
        T* widget = sheet.findChild<T*>(name);
        // A missing widget is recorded as a failure but still returns null, so the caller's next
        // use ends the test.
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    static void Type(SetupSheet& sheet, const QString& field, const QString& text) {
        QLineEdit* edit = Find(sheet, field);
        // Selecting all first makes the typed text replace the field instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    test::FakeSheetActions actions;
};

TEST_F(SetupSheetTest, DerivedValuesFollowTheTyping) {
    struct Case {
        const char* aperture;
        const char* fNumber;
        const char* barlow;
        const char* pixelSize;
        const char* secObs;
        const char* wavelength;
        const char* focalLength;
        const char* arcsecPerPixel;
        const char* pixelsPerArcsec;
        const char* airy;
    };
    // The expected values agree with focal length = aperture × f/# × barlow × cal factor (200 × 10
    // = 2000) and arc-sec/pixel = 206.265 × pixel size / focal length (206.265 × 3.75 / 2000 ≈
    // 0.387), with pixels/arc-sec its inverse; halving the aperture doubles it to 0.773.
    // Unparseable input blanks every derived field, and nullptr leaves the Airy value unchecked.
    const Case cases[] = {
        {"200", "10", "1", "3.75", "34", "550", "2000.000", "0.387", "2.586", nullptr},
        {"200", "10", "1", "3.75", "0", "550", "2000.000", "0.387", "2.586", "0.584"},
        {"100", "10", "1", "3.75", "0", "550", "1000.000", "0.773", "1.293", nullptr},
        {"abc", "10", "1", "3.75", "0", "550", "", "", "", ""},
    };
    for (const Case& c : cases) {
        auto sheet = OpenSheet();
        Type(*sheet, "Aperture (mm)", c.aperture);
        Type(*sheet, "Prime f/#", c.fNumber);
        Type(*sheet, "Barlow/Red. Mag", c.barlow);
        Type(*sheet, "Cal Factor", "1");
        Type(*sheet, "Pixel Size (um)", c.pixelSize);
        Type(*sheet, "Sec. Obst. %", c.secObs);
        Type(*sheet, "Wavelength (nm)", c.wavelength);
        EXPECT_EQ(Find(*sheet, "Calibrated f.l.")->text(), c.focalLength) << c.aperture;
        EXPECT_EQ(Find(*sheet, "Arc-Sec/Pixel")->text(), c.arcsecPerPixel) << c.aperture;
        EXPECT_EQ(Find(*sheet, "Pixels/Arc-Sec")->text(), c.pixelsPerArcsec) << c.aperture;
        if (c.airy != nullptr) {
            EXPECT_EQ(Find(*sheet, "Airy FWHM (arc-sec)")->text(), c.airy) << c.aperture;
        }
        sheet->reject();
    }
    // Every sheet was rejected, so nothing typed reached the setup.
    EXPECT_FLOAT_EQ(model.Data().Aperture, 200.0f);  // nothing reached the setup
}

TEST_F(SetupSheetTest, RefusedValuesKeepTheSheetOpenOnTheirField) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;  // a part of it
        int page;
    };
    // page names the tab the field lives on.
    const Case cases[] = {
        {"Aperture (mm)", "abc", "Value is out of range", 0},
        {"Barlow/Red. Mag", ".", "Value is out of range", 0},
        {"Aperture (mm)", "2000", "Aperture (mm): please enter a value from 1 to 1000.", 0},
        {"Declination", "-90.5", "from -90 to 90", 0},
        {"RA Aggression", "0", "from 0.01 to 10", 0},
        {"CamWidth", "-2", "from -1 to 10000", 0},
        {"CamHeight", "1.5", "CamHeight: please enter a whole number.", 0},
        {"Broadcast Port", "999", "from 1000 to 9999", 1},
        {"Hot Pixel Sigma Reject", "0.4", "from 0.5 to 50", 1},
        {"Wavelength (nm)", "50", "from 100 to 10000", 1},
        {"MaxMove (ms)", "100001", "from 0 to 100000", 1},
        {"East \"/hr", "-30001", "from -30000 to 30000", 1},
    };
    LoadFixture();
    // After all the refusals the saved setup must match this one.
    const std::string before = SaveAs("before.qv");
    for (const Case& c : cases) {
        prompt.Clear();
        auto sheet = OpenSheet();
        // Each sheet starts on the other tab, so the test can see it switch to the field's tab.
        sheet->Pages()->setCurrentIndex(1 - c.page);
        Type(*sheet, c.field, c.text);
        // OK with a bad value neither closes the sheet nor changes its result from Rejected.
        sheet->accept();
        EXPECT_TRUE(sheet->isVisible()) << c.field;
        EXPECT_EQ(sheet->result(), QDialog::Rejected) << c.field;
        ASSERT_EQ(prompt.Texts().size(), 1u) << c.field;
        EXPECT_NE(prompt.Texts()[0].find(c.message), std::string::npos)
            << c.field << ": " << prompt.Texts()[0];
        EXPECT_EQ(sheet->Pages()->currentIndex(), c.page) << c.field;
        EXPECT_EQ(sheet->focusWidget(), Find(*sheet, c.field)) << c.field;
        sheet->reject();
    }
    EXPECT_EQ(SaveAs("after.qv"), before);
}

TEST_F(SetupSheetTest, OkWithoutChangesAndCancelLeaveTheFileByteForByte) {
    LoadFixture();
    const std::string original = SaveAs("original.qv");

    // Typed text and a checkbox click are all dropped on Cancel.
    auto cancelled = OpenSheet();
    Type(*cancelled, "Aperture (mm)", "150");
    Type(*cancelled, "User Name", "Somebody Else");
    Find<QCheckBox>(*cancelled, "ViewParity")->click();
    cancelled->reject();
    EXPECT_EQ(SaveAs("cancelled.qv"), original);

    auto untouched = OpenSheet();
    untouched->accept();
    EXPECT_EQ(untouched->result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.Texts().empty());
    // An untouched OK raises no prompt and keeps the four-decimal pixel size the field could not
    // show.
    EXPECT_EQ(SaveAs("untouched.qv"), original);  // PixSize keeps 5.2125

    auto edited = OpenSheet();
    Type(*edited, "Aperture (mm)", "150");
    Type(*edited, "User Name", "Somebody Else");
    Find<QCheckBox>(*edited, "ViewParity")->click();
    edited->accept();
    const std::vector<std::string> before = corvale::test::Lines(original);
    const std::vector<std::string> after = corvale::test::Lines(SaveAs("edited.qv"));
    // Only the three edited settings may differ, and line for line; the aperture is written with
    // six decimals.
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            changed.push_back(after[i]);
        }
    }
    EXPECT_EQ(changed, (std::vector<std::string>{"Aperture 150.000000", "ViewParity 0",
                                                 "UserName Somebody Else"}));
}

TEST_F(SetupSheetTest, GuidePortBoxIsFilledFromTheFile) {
    struct Case {
        int lptPort;
        int selected;
        bool message;
    };
    // Port 0 selects entry 1 and -1 entry 0; 0x378 has no entry, so nothing is selected and one
    // prompt appears.
    const Case cases[] = {{0, 1, false}, {-1, 0, false}, {0x378, -1, true}};
    for (const Case& c : cases) {
        prompt.Clear();
        model.Data().LPTPort = c.lptPort;
        auto sheet = OpenSheet();
        auto* box = Find<QComboBox>(*sheet, "Guiding Method");
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(box->currentIndex(), c.selected) << c.lptPort;
        EXPECT_EQ(prompt.Texts(), c.message ? std::vector<std::string>{"Guide Port not recognized"}
                                            : std::vector<std::string>{})
            << c.lptPort;
        sheet->accept();
        // OK keeps the stored port value in each case, the unrecognised one included.
        EXPECT_EQ(model.Data().LPTPort, c.lptPort);
    }
}

TEST_F(SetupSheetTest, TextsStopAtWhatTheFileHolds) {
    auto sheet = OpenSheet();
    QLineEdit* name = Find(*sheet, "User Name");
    name->clear();
    // 130 typed characters stop at 127.
    QTest::keyClicks(name, QString(130, QLatin1Char('x')));
    EXPECT_EQ(name->text().size(), 127);
    QLineEdit* mask = Find(*sheet, "Broadcast Mask");
    mask->clear();
    // The blank typed into the mask is dropped.
    QTest::keyClicks(mask, QStringLiteral("127.0 .0.255"));
    EXPECT_EQ(mask->text(), QStringLiteral("127.0.0.255"));  // no blanks in the mask

    // A folder deeper than the file holds is refused when chosen, not cut when saved.
    const std::string outputBefore = model.Data().OutputDir;
    // 141 bytes is over the 127 the file holds, so the choice is refused with a prompt and the
    // setup keeps its old folder.
    actions.folder = "/" + std::string(140, 'd');
    Find<QPushButton>(*sheet, "Log and Image Output Dir")->click();
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_NE(prompt.Texts()[0].find("longer than 127"), std::string::npos);
    EXPECT_EQ(model.Data().OutputDir, outputBefore);

    // A good one acts at once, even when the sheet is then cancelled.
    const std::filesystem::path folder = temp / "night";
    std::filesystem::create_directories(folder);
    actions.folder = folder.string();
    Find<QPushButton>(*sheet, "Log and Image Output Dir")->click();
    EXPECT_EQ(Find(*sheet, "OutputDir")->text().toStdString(), folder.string());
    sheet->reject();
    EXPECT_EQ(model.Data().OutputDir, folder.string());
    // A good folder is applied at once to the model and the working directory, and Cancel does not
    // undo it.
    EXPECT_EQ(workingDirectory.Current(), folder.string());
}

TEST_F(SetupSheetTest, PageButtonsActAtOnce) {
    actions.hotPixels = 17;
    auto sheet = OpenSheet();
    // The hot pixel count is read from the actions when the sheet opens.
    EXPECT_EQ(Find(*sheet, "N Hot Pixels Found")->text(), "17");
    for (const char* jog : {"Jog N", "Jog E", "Jog W", "Jog S"}) {
        Find<QPushButton>(*sheet, jog)->click();
    }
    EXPECT_EQ(actions.jogs, (std::vector<JogDirection>{JogDirection::kNorth, JogDirection::kEast,
                                                       JogDirection::kWest, JogDirection::kSouth}));
    // MeridFlip sets the session's pier side and ticks the box, and reports the change to the
    // actions once.
    Find<QPushButton>(*sheet, "MeridFlip")->click();
    EXPECT_TRUE(model.Session().WestPierSide);
    EXPECT_TRUE(Find<QCheckBox>(*sheet, "WestPierSide")->isChecked());
    Find<QPushButton>(*sheet, "Find Hot Pixels")->click();
    ASSERT_EQ(prompt.Texts().size(), 1u);
    // Find Hot Pixels first asks the user to cover the lens.
    EXPECT_EQ(prompt.Texts()[0].rfind("Please cover the lens", 0), 0u);
    sheet->reject();
    // The hot pixel request and the pier side both survive Cancel.
    EXPECT_TRUE(sheet->FindHotPixelsRequested());
    EXPECT_TRUE(model.Session().WestPierSide);  // kept after Cancel
    EXPECT_EQ(actions.pierSides, std::vector<bool>{true});
}

TEST_F(SetupSheetTest, ConnectedMountSetsDeclinationAndLocksPierControls) {
    struct Case {
        bool connected;
        bool pulseGuideOnly;
        std::optional<double> declination;
        bool declinationReadOnly;
        bool pierControls;
    };
    // A connected mount that reports its position locks the declination at its value and disables
    // the pier controls; a pulse-guide-only mount leaves both usable; connected with no
    // declination leaves the field editable but still disables the pier controls.
    const Case cases[] = {{false, false, 45.0, false, true},
                          {true, false, 45.0, true, false},
                          {true, true, 0.0, false, true},
                          {true, false, std::nullopt, false, false}};
    for (const Case& c : cases) {
        actions.connected = c.connected;
        actions.pulseGuideOnly = c.pulseGuideOnly;
        actions.declination = c.declination;
        auto sheet = OpenSheet();
        EXPECT_EQ(Find<QCheckBox>(*sheet, "Connected")->isChecked(), c.connected);
        EXPECT_EQ(Find(*sheet, "Declination")->isReadOnly(), c.declinationReadOnly);
        if (c.declinationReadOnly) {
            EXPECT_EQ(Find(*sheet, "Declination")->text(), "45.000");
        }
        for (const char* name : {"WestPierSide", "NSReversed", "EWReversed"}) {
            EXPECT_EQ(Find<QCheckBox>(*sheet, name)->isEnabled(), c.pierControls) << name;
        }
        EXPECT_EQ(Find<QPushButton>(*sheet, "MeridFlip")->isEnabled(), c.pierControls);
        sheet->reject();
    }
}

TEST_F(SetupSheetTest, ChooserConnectsAtOnceAndDisconnectClears) {
    actions.drivers = {{"sim://", "Simulated mount"},
                       {"alpaca://127.0.0.1:11111/telescope/0", "Alpaca telescope 0"}};
    auto sheet = OpenSheet();
    EXPECT_FALSE(Find<QCheckBox>(*sheet, "Connected")->isChecked());

    // The user first types something that is no address, then picks the second telescope.
    QTimer::singleShot(0, [this] {
        auto* chooser = qobject_cast<MountChooserDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        chooser->AddressField()->setText(QStringLiteral("http://127.0.0.1/"));
        chooser->accept();
        EXPECT_TRUE(chooser->isVisible());
        EXPECT_EQ(prompt.Texts().size(), 1u);
        chooser->List()->setCurrentRow(1);
        chooser->accept();
    });
    Find<QPushButton>(*sheet, "ASCOM Scope Chooser")->click();
    EXPECT_EQ(actions.connectedTo, "alpaca://127.0.0.1:11111/telescope/0");
    EXPECT_TRUE(Find<QCheckBox>(*sheet, "Connected")->isChecked());
    EXPECT_EQ(Find(*sheet, "ScopeName")->text(), "alpaca://127.0.0.1:11111/telescope/0");

    // Rejecting the sheet keeps the connection and the chosen scope in the setup.
    sheet->reject();  // the connection stays
    EXPECT_EQ(model.Data().ASCOMScopeName, "alpaca://127.0.0.1:11111/telescope/0");
    EXPECT_TRUE(model.Data().ConnectToASCOM);

    auto again = OpenSheet();
    // Disconnect clears the connection, the setup flag and the box at once.
    Find<QPushButton>(*again, "Disconnect")->click();
    EXPECT_FALSE(actions.connected);
    EXPECT_FALSE(model.Data().ConnectToASCOM);
    EXPECT_FALSE(Find<QCheckBox>(*again, "Connected")->isChecked());
}

TEST_F(SetupSheetTest, RunnerHandsOverTheRequestsOnlyAfterOk) {
    int hotPixelRequests = 0;
    // The runner returns a callable that opens a sheet for the model and returns whether it was
    // accepted; hot pixel requests are handed to the first callback.
    const auto run = SetupSheetRunner(actions, prompt, log, workingDirectory, nullptr,
                                      {[&] { ++hotPixelRequests; }, nullptr});
    for (const bool ok : {false, true}) {
        // Runs inside the runner's modal loop, clicks Find Hot Pixels, then closes with OK or
        // Cancel.
        QTimer::singleShot(0, [ok] {
            auto* sheet = qobject_cast<SetupSheet*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            sheet->findChild<QPushButton*>("Find Hot Pixels")->click();
            ok ? sheet->accept() : sheet->reject();
        });
        EXPECT_EQ(run(model), ok);
    }
    // Both runs clicked the button, but only the accepted one handed the request over.
    EXPECT_EQ(hotPixelRequests, 1);
}

}  // namespace
}  // namespace corvale::dialogs
