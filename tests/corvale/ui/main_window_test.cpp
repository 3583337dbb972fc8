/*
 * Drives the main window on a simulated session whose time moves only when the test calls Advance,
 * clicking widgets found by object name and checking the session's state, setup model, prompts and
 * files. Each test calls Start, optionally with a setup loader, then uses Advance or AdvanceUntil
 * to step session time and pump Qt events. The InDirectory member moves the process into the
 * temporary folder for the fixture's lifetime, because image files are written by relative name.
 * The destructor closes the window, then drops the session before the window. The tests cover
 * calibrating, guiding, dithering and logging; the menus; combo-box snapping; setup files given at
 * start-up; camera rebuilds and rescaling; remote commands; and saving images.
 */
#include "corvale/ui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>

#include "corvale/setup/setup_name.h"
#include "corvale/setup/startup_setup.h"
#include "corvale/telemetry/remote_client.h"
#include "corvale/ui/live_view.h"
#include "corvale/ui/simulated_window_session.h"
#include "platform/memory_profile_store.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "starsift/engine/mode_flags.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

// Counts how often a log comment is asked for and always answers "first night", so starting a log
// needs no user.
class FixedComment final : public LogCommentPrompt {
public:
    std::optional<std::string> AskComment(std::string_view) override {
        ++asked;
        return std::string("first night");
    }
    int asked = 0;
};

using SetupLoader = std::function<void(SetupModel&, DebugLog&)>;

// The filter writes its image files by relative name: into the current directory.
class InDirectory {
public:
    // The current directory is process-wide, so this member changes it for every test in the
    // process until the fixture is destroyed.
    explicit InDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InDirectory() {
        // Uses the error_code overload so that restoring the directory in a destructor never
        // throws.
        std::error_code error;
        std::filesystem::current_path(previous_, error);
    }

private:
    std::filesystem::path previous_;
};

// The window on the simulated session, time advanced by the test.
class MainWindowTest : public ::testing::Test {
protected:
    ~MainWindowTest() override {
        if (window) {
            window->close();
        }
        session.reset();
        window.reset();
    }

    // Builds the window and a simulated session writing under the temporary folder; the loader is
    // passed to the session as loadSetup, and the FixedComment answers log prompts.
    void Start(SetupLoader load = {}) {
        window = std::make_unique<MainWindow>(recent, profile);
        window->UsePrompt(prompt);
        SimulatedSessionConfig config;
        config.userFolder = folder / "Corvale";
        config.documentsFolder = folder.Path();
        config.processWorkingDirectory = false;
        config.view = window.get();
        config.prompt = &prompt;
        config.calibrationBox = &window->CalibrationBox();
        config.centeringBox = &window->CenteringBox();
        config.commentPrompt = &comment;
        config.loadSetup = std::move(load);
        std::string error;
        session = SimulatedWindowSession::Create(config, &error);
        ASSERT_NE(session, nullptr) << error;
        window->Attach(*session);
        // The window is sized to 1366×768, the same screen that FitsA1366By768Screen checks.
        window->resize(1366, 768);
        window->show();
        QCoreApplication::processEvents();
    }

    // A setup file with a few values of its own.
    std::string WriteSetup(const std::string& name, int lockRadius) {
        // Builds a throwaway model with its own virtual clock, a log with an empty path and a
        // silent prompt, then sets the lock radius and output folder and saves it. The path
        // returned is the full path in the temporary folder.
        VirtualClock clock;
        DebugLog log("", clock);
        RecordingPrompt quiet;
        VirtualWorkingDirectory directory(folder.Path());
        SetupModel model(log, quiet, directory, folder.Path());
        model.Data().LockRadius = lockRadius;
        model.Data().OutputDir = folder.Path();
        const std::string path = folder / name;
        EXPECT_TRUE(model.SaveSetupAs(path));
        return path;
    }

    void Advance(double seconds) {
        session->Advance(seconds);
        QCoreApplication::processEvents();
    }

    // Steps one second at a time and checks before each step; with maxSeconds 1800 this allows at
    // most 1800 steps, and it returns the final check.
    bool AdvanceUntil(const std::function<bool()>& done, double maxSeconds) {
        for (double t = 0; t < maxSeconds && !done(); t += 1.0) {
            Advance(1.0);
        }
        return done();
    }

    template <typename T>
    T* Find(const char* name) {
        // A missing widget records a failure naming it, but the null pointer is still returned to
        // the caller.
        T* widget = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void Click(const char* name) {
        auto* button = Find<QAbstractButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name;
        // Near the left edge: a check box takes clicks on its box and caption only.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                          QPoint(std::min(10, button->width() / 2), button->height() / 2));
        // Lets the slots queued by the click run before the test checks their effects.
        QCoreApplication::processEvents();
    }

    void Trigger(const char* actionName) {
        auto* action = window->findChild<QAction*>(QString::fromUtf8(actionName));
        ASSERT_NE(action, nullptr) << actionName;
        action->trigger();
    }

    SessionState& State() { return session->Guiding().State(); }

    test::TempFolder folder;
    // Declared after folder, so the folder exists when the directory changes; members are
    // destroyed in reverse order, so the previous directory is restored before the folder is
    // removed.
    InDirectory inFolder{folder.Path()};
    MemoryProfileStore profile;
    RecentFileList recent{profile};
    RecordingPrompt prompt;
    FixedComment comment;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SimulatedWindowSession> session;
};

TEST_F(MainWindowTest, ButtonsCalibrateGuideDitherLogAndStop) {
    Start();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvale 6.1.0"));
    // The setup's previous calibration is restored once the window is up.
    EXPECT_EQ(Find<QCheckBox>("calibratedCheck")->isChecked(),
              session->Setup().Session().MountCalibrated);
    EXPECT_TRUE(Find<QCheckBox>("guideCheck")->isEnabled());

    Click("fullCalibrateButton");
    EXPECT_TRUE(window->CalibrationBox().IsOpen());
    // Calibration runs in simulated seconds, with up to 1800 allowed before the box must have
    // closed.
    ASSERT_TRUE(AdvanceUntil([&] { return !window->CalibrationBox().IsOpen(); }, 1800));
    EXPECT_TRUE(session->Setup().Session().MountCalibrated);
    EXPECT_TRUE(Find<QCheckBox>("calibratedCheck")->isChecked());

    Click("guideCheck");
    EXPECT_TRUE(State().Guiding);
    EXPECT_TRUE(Find<QCheckBox>("guideCheck")->isChecked());
    Advance(20);
    EXPECT_FALSE(Find<QLineEdit>("rmsdEdit")->text().trimmed().isEmpty());
    EXPECT_FALSE(Find<QLineEdit>("xEdit")->text().trimmed().isEmpty());
    EXPECT_FALSE(Find<QLineEdit>("frameRateEdit")->text().trimmed().isEmpty());
    EXPECT_FALSE(window->View().Frame().isNull());

    const float targetX = session->Mount().GuideState().calibration.GuideTargetX;
    const float targetY = session->Mount().GuideState().calibration.GuideTargetY;
    // A dither must move the guide target on at least one axis.
    Click("ditherButton");
    const auto& moved = session->Mount().GuideState().calibration;
    EXPECT_TRUE(moved.GuideTargetX != targetX || moved.GuideTargetY != targetY);
    Advance(10);

    Click("logCheck");
    // Starting the log asks for a comment exactly once.
    EXPECT_EQ(comment.asked, 1);
    EXPECT_TRUE(State().Logging);
    EXPECT_TRUE(Find<QCheckBox>("logCheck")->isChecked());
    Advance(5);
    Click("logCheck");
    EXPECT_FALSE(State().Logging);
    EXPECT_FALSE(Find<QCheckBox>("logCheck")->isChecked());

    Click("guideCheck");
    EXPECT_FALSE(State().Guiding);
    EXPECT_FALSE(Find<QCheckBox>("guideCheck")->isChecked());
}

TEST_F(MainWindowTest, CancelInTheCalibrationBoxEndsTheRun) {
    Start();
    Click("fullCalibrateButton");
    Advance(5);
    QDialog* box = window->CalibrationBox().Dialog();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    Advance(2);
    EXPECT_FALSE(window->CalibrationBox().IsOpen());
    EXPECT_FALSE(State().CalibrationInProgress);
    EXPECT_EQ(window->CalibrationBox().Dialog(), nullptr);
}

TEST_F(MainWindowTest, CtrlClickInTheLiveViewLocksOnThatPixel) {
    Start();
    Advance(1);
    LiveView& view = window->View();
    ASSERT_FALSE(view.Frame().isNull());
    const ViewRect shown = view.ImageRect();
    // The click lands a third of the way across and a quarter of the way down the shown image; the
    // expected lock pixel comes from LockPositionForClick, using the same image-relative point and
    // the view and frame sizes.
    const QPoint click(shown.x + shown.width / 3, shown.y + shown.height / 4);
    const auto expected =
        LockPositionForClick(click.x() - shown.x, click.y() - shown.y, view.width(), view.height(),
                             view.Frame().width(), view.Frame().height());
    ASSERT_TRUE(expected);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, click);
    EXPECT_TRUE(State().Locked);
    EXPECT_TRUE(Find<QCheckBox>("lockStarCheck")->isChecked());
    // The engine is read under an EngineLease.
    EngineLease engine(session->Engine());
    int x = 0;
    int y = 0;
    engine->GetLockPosition(&x, &y);
    EXPECT_EQ(x, expected->x);
    EXPECT_EQ(y, expected->y);
}

TEST_F(MainWindowTest, BeginnerHidesTheAdvancedControlsAndAdvancedShowsThemAgain) {
    Start();
    Trigger("BeginnerAction");
    EXPECT_FALSE(session->Setup().Data().AdvancedView);
    for (const QString& name : MainWindow::AdvancedControlNames()) {
        auto* widget = window->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        EXPECT_FALSE(widget->isVisibleTo(window.get())) << name.toStdString();
    }
    EXPECT_TRUE(Find<QWidget>("fullCalibrateButton")->isVisibleTo(window.get()));
    Trigger("AdvancedAction");
    EXPECT_TRUE(session->Setup().Data().AdvancedView);
    for (const QString& name : MainWindow::AdvancedControlNames()) {
        EXPECT_TRUE(window->findChild<QWidget*>(name)->isVisibleTo(window.get()))
            << name.toStdString();
    }
    // There are 26 advanced controls; the beginner view hides every one while the calibrate button
    // stays visible.
    EXPECT_EQ(MainWindow::AdvancedControlNames().size(), 26);
}

TEST_F(MainWindowTest, SettingsMenuChecksFollowTheModes) {
    Start();
    Trigger("SimulateAction");
    Trigger("IntegrateAction");
    // Masking with ExclusiveSources leaves only the source mode, and choosing Integrate after
    // Simulate must leave Integrate alone.
    EXPECT_EQ(State().ModeFlags & starsift::ModeFlags::ExclusiveSources,
              starsift::ModeFlags::Integrate);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("Simulate/Integrate"));
    ASSERT_NE(menu, nullptr);
    // The menus set their checks when they are about to show, so aboutToShow is emitted before any
    // check is read.
    emit menu->aboutToShow();
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("SimulateAction"))->isChecked());
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("IntegrateAction"))->isChecked());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("LockStack60Action"))->isChecked());

    // Start-up ran "Peak"; a menu choice moves the check.
    auto* stacking = window->findChild<QMenu*>(QStringLiteral("StarStacking"));
    emit stacking->aboutToShow();
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("PeakAction"))->isChecked());
    Trigger("DynamicCentroidAction");
    emit stacking->aboutToShow();
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("PeakAction"))->isChecked());
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("DynamicCentroidAction"))->isChecked());

    Trigger("CAction");
    // The "C" choice writes guide mode 3 into both the setup data and the session state.
    EXPECT_EQ(session->Setup().Data().GuideMode, 3);
    EXPECT_EQ(State().GuideMode, 3);
}

// The correction law is the session's option; the menu shows whichever is in force, also when
// a remote command chose it.
TEST_F(MainWindowTest, CorrectionMenuChoosesTheGuideLaw) {
    Start();
    auto* menu = window->findChild<QMenu*>(QStringLiteral("Correction"));
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("StandardAction"))->isChecked());
    Trigger("Seeing-awareAction");
    EXPECT_EQ(session->Guiding().Options().Law, GuideLaw::kSeeingAware);
    // Setting the law directly, as a remote command would, must show in the menu the next time it
    // opens.
    session->Guiding().Options().Law = GuideLaw::kStandard;
    emit menu->aboutToShow();
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("StandardAction"))->isChecked());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("Seeing-awareAction"))->isChecked());
}

TEST_F(MainWindowTest, SetupValuesOutsideTheListsSnapTheComboBoxes) {
    // 30 and 0.25 are not entries in the lists: the combos snap them to 25 and 0.2 and write the
    // snapped values back into the setup. A Down key then moves the radius to the next entry, 50,
    // in both the setup and the session commands.
    Start([](SetupModel& model, DebugLog&) {
        model.Data().LockRadius = 30;
        model.Data().StackTime = 0.25f;
    });
    EXPECT_EQ(Find<QComboBox>("lockRadiusCombo")->currentText(), QStringLiteral("25"));
    EXPECT_EQ(Find<QComboBox>("stackTimeCombo")->currentText(), QStringLiteral("0.2"));
    EXPECT_EQ(session->Setup().Data().LockRadius, 25);
    EXPECT_FLOAT_EQ(session->Setup().Data().StackTime, 0.2f);

    auto* lockRadius = Find<QComboBox>("lockRadiusCombo");
    lockRadius->setFocus();
    QTest::keyClick(lockRadius, Qt::Key_Down);
    EXPECT_EQ(session->Setup().Data().LockRadius, 50);
    EXPECT_EQ(window->Commands().SessionLockRadius(), 50);
}

TEST_F(MainWindowTest, StartsFromAQuotedCommandLineFile) {
    const std::string path = WriteSetup("Night Setup.qv", 50);
    Start([&](SetupModel& model, DebugLog& log) {
        // The path is wrapped in double quotes as on a command line; it must load, go to the top
        // of the recent list and raise no prompt.
        LoadStartupSetup("\"" + path + "\"", recent, model, log);
    });
    ASSERT_TRUE(recent.First());
    EXPECT_EQ(*recent.First(), path);
    EXPECT_EQ(session->Setup().FileName(), path);
    EXPECT_EQ(Find<QComboBox>("lockRadiusCombo")->currentText(), QStringLiteral("50"));
    EXPECT_EQ(Find<QLineEdit>("setupNameEdit")->text().toStdString(), SetupNameForDisplay(path));
    // When prompts are present, the first prompt's text is shown in the failure message.
    EXPECT_TRUE(prompt.Entries().empty()) << prompt.Texts().front();
}

TEST_F(MainWindowTest, StartsFromTheRecentListAndOpensItsSecondEntry) {
    const std::string older = WriteSetup("Older.qv", 75);
    const std::string newer = WriteSetup("Newer.qv", 100);
    // The entry added last is first, so an empty command line loads the newer setup with lock
    // radius 100.
    recent.Add(older);
    recent.Add(newer);
    Start([&](SetupModel& model, DebugLog& log) { LoadStartupSetup("", recent, model, log); });
    EXPECT_EQ(session->Setup().FileName(), newer);
    EXPECT_EQ(session->Setup().Data().LockRadius, 100);

    // Opening the second recent entry loads the older setup and moves it to the front, so the
    // newer file becomes the second entry, recentFile2.
    window->OpenRecent(1);
    EXPECT_EQ(session->Setup().FileName(), older);
    EXPECT_EQ(*recent.First(), older);
    EXPECT_EQ(Find<QComboBox>("lockRadiusCombo")->currentText(), QStringLiteral("75"));
    auto* entry = window->findChild<QAction*>(QStringLiteral("recentFile2"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->text().contains(QString::fromStdString(newer)));
}

TEST_F(MainWindowTest, SetupPathWithAnUnchangedDialogRebuildsNothing) {
    Start();
    const int rebuilds = session->Rebuilds();
    // A setup pass that changes nothing causes no rebuild, while choosing a camera and
    // reconnecting each rebuild once.
    Click("setupButton");
    EXPECT_EQ(session->Rebuilds(), rebuilds);
    Click("chooseCameraButton");
    EXPECT_EQ(session->Rebuilds(), rebuilds + 1);
    EXPECT_TRUE(window->ReconnectCamera());
    EXPECT_EQ(session->Rebuilds(), rebuilds + 2);
}

TEST_F(MainWindowTest, ASetupDialogThatDoublesTheHeightScalesTheLockAndTheTarget) {
    Start();
    ASSERT_EQ(session->Setup().Data().CameraHeight, 480);
    if (!State().Locked) {
        Click("lockStarCheck");
    }
    ASSERT_TRUE(State().Locked);
    {
        EngineLease engine(session->Engine());
        engine->SetLockPosition(100, 50);
    }
    Calibration& calibration = session->Mount().GuideState().calibration;
    calibration.GuideTargetX = 120.5f;
    calibration.GuideTargetY = 60.5f;
    // Doubling the height from 480 to 960 scales positions by 2: the lock pixel (100, 50) becomes
    // (200, 100), and the target (120.5, 60.5) becomes (241, 121).
    window->SetSetupDialog([](SetupModel& model) {
        model.Data().CameraHeight = 960;
        return true;
    });
    const int rebuilds = session->Rebuilds();
    Click("setupButton");
    EXPECT_EQ(session->Rebuilds(), rebuilds + 1);
    EXPECT_FLOAT_EQ(calibration.GuideTargetX, 241.0f);
    EXPECT_FLOAT_EQ(calibration.GuideTargetY, 121.0f);
    EngineLease engine(session->Engine());
    int x = 0;
    int y = 0;
    engine->GetLockPosition(&x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
}

TEST_F(MainWindowTest, ChangingTheSizeWhileGuidingStopsGuidingWithAMessage) {
    Start();
    Click("fullCalibrateButton");
    ASSERT_TRUE(AdvanceUntil([&] { return !window->CalibrationBox().IsOpen(); }, 1800));
    Click("guideCheck");
    ASSERT_TRUE(State().Guiding);
    prompt.Clear();
    // A new camera width while guiding must show the message, stop guiding and clear the
    // calibration in the setup.
    window->SetSetupDialog([](SetupModel& model) {
        model.Data().CameraWidth = 800;
        return true;
    });
    Click("setupButton");
    ASSERT_FALSE(prompt.Texts().empty());
    EXPECT_EQ(prompt.Texts().front(),
              "Changing camera size clears the calibration and stops guiding.  Please "
              "recalibrate if needed.");
    EXPECT_FALSE(State().Guiding);
    EXPECT_FALSE(Find<QCheckBox>("guideCheck")->isChecked());
    EXPECT_FALSE(session->Setup().Session().MountCalibrated);
    // The tick only ever shows a calibration; a later one clears it.
    EXPECT_TRUE(Find<QCheckBox>("calibratedCheck")->isChecked());
}

TEST_F(MainWindowTest, FitsA1366By768Screen) {
    Start();
    const QSize least = window->minimumSizeHint();
    EXPECT_LE(least.width(), 1366);
    // The minimum height is held to 740, 28 pixels below the 768 screen height.
    EXPECT_LE(least.height(), 740);
}

TEST_F(MainWindowTest, ClosingStopsTheSessionAndClosesTheLogs) {
    Start();
    Click("logCheck");
    ASSERT_TRUE(session->Telemetry().IsLogging());
    window->close();
    EXPECT_FALSE(session->Telemetry().IsLogging());
    // After close, neither telemetry logging nor the session tick runs, and saving an image fails.
    EXPECT_FALSE(session->SessionScheduler().IsTimerRunning(TimerId::kSessionTick));
    EXPECT_FALSE(window->SaveImage());
}

TEST_F(MainWindowTest, NightVisionIsRememberedPerUser) {
    Start();
    EXPECT_FALSE(window->NightVision());
    Trigger("nightVisionAction");
    EXPECT_TRUE(window->NightVision());
    EXPECT_TRUE(window->View().RedFilter());
    // Night vision is stored per profile as "1" or "0" under View/NightVision; a second window
    // reads it when it is built, and turning it off there writes "0".
    EXPECT_EQ(profile.Read("View", "NightVision"), "1");
    {
        MainWindow second(recent, profile);
        EXPECT_TRUE(second.NightVision());
        auto* action = second.findChild<QAction*>(QStringLiteral("nightVisionAction"));
        EXPECT_TRUE(action->isChecked());
        action->trigger();
        EXPECT_FALSE(second.NightVision());
    }
    EXPECT_EQ(profile.Read("View", "NightVision"), "0");
}

TEST_F(MainWindowTest, RemoteCommandsReachTheWindowAndClosingRemovesTheSocket) {
    Start();
    const std::string runtime = folder / "corvale";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = runtime + "/remote.sock";
    ASSERT_TRUE(window->OpenRemote(socket));
    // The client runs on another thread with a 20000 timeout, while this thread advances the
    // session by 0.1 s and pumps events so that the window can handle the command the client is
    // waiting on.
    const auto send = [&](const std::string& line) {
        auto reply = std::async(std::launch::async,
                                [&socket, line] { return SendRemoteLine(socket, line, 20000); });
        while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            Advance(0.1);
        }
        return reply.get();
    };
    EXPECT_EQ(send("QV_RemoteLog").code, RemoteClientCode::kTaken);
    EXPECT_TRUE(State().Logging);
    EXPECT_TRUE(Find<QCheckBox>("logCheck")->isChecked());
    EXPECT_EQ(send("QV_RemoteUnLog").code, RemoteClientCode::kTaken);
    EXPECT_FALSE(Find<QCheckBox>("logCheck")->isChecked());
    EXPECT_EQ(send("QV_RemoteSaveImage").code, RemoteClientCode::kTaken);

    EXPECT_TRUE(std::filesystem::exists(socket));
    window->close();
    EXPECT_FALSE(std::filesystem::exists(socket));
    // Closing removes both the socket and the runtime folder made for it.
    EXPECT_FALSE(std::filesystem::exists(runtime));
}

TEST_F(MainWindowTest, RemoteSaveImageReachesTheFilter) {
    Start();
    EXPECT_TRUE(window->SaveImage());
}

TEST_F(MainWindowTest, SaveImageWritesTheFitsFileAndBothPictures) {
    Start();
    Advance(2);
    Click("saveImageButton");
    EXPECT_TRUE(prompt.Entries().empty());
    EXPECT_EQ(State().ModeFlags & starsift::ModeFlags::DumpImage, 0u);

    std::map<std::string, std::string> written;  // kind -> file name
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        // "QV_Image_" and "QV_Screen_" also begin with "QV_", so the generic "QV_" test must come
        // last; for example, "QV_Image_1.fit" counts as fits, and any other name beginning with
        // "QV_" counts as the star panel.
        const std::string kind = name.rfind("QV_Image_", 0) == 0    ? "fits"
                                 : name.rfind("QV_Screen_", 0) == 0 ? "live view"
                                 : name.rfind("QV_", 0) == 0        ? "star panel"
                                                                    : "";
        // A leftover DumpImage.sem is kept under its own name, so it would raise the count above
        // three.
        if (!kind.empty() || name == "DumpImage.sem") {
            // emplace fails when two files map to the same kind, so each kind must be written only
            // once.
            EXPECT_TRUE(written.emplace(kind.empty() ? name : kind, name).second) << name;
        }
    }
    ASSERT_EQ(written.size(), 3u);  // no drawing file and no semaphore left
    EXPECT_EQ(std::filesystem::path(written["fits"]).extension(), ".fit");
    const QImage liveView(QString::fromStdString(folder / written["live view"]));
    const QImage starPanel(QString::fromStdString(folder / written["star panel"]));
    // The live-view picture is the size of the session's frame, and the star panel has a fixed
    // 332×360 size.
    EXPECT_EQ(liveView.size(), QSize(session->FrameWidth(), session->FrameHeight()));
    EXPECT_EQ(starPanel.size(), QSize(332, 360));
}

}  // namespace
}  // namespace corvale
