// The dialogs behind the main window's commands, on the simulated session.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "corvale/ui/dialogs/about_dialog.h"
#include "corvale/ui/dialogs/flexure_dialog.h"
#include "corvale/ui/dialogs/focus_dialog.h"
#include "corvale/ui/dialogs/setup_sheet.h"
#include "corvale/ui/main_window.h"
#include "corvale/ui/simulated_window_session.h"
#include "platform/memory_profile_store.h"
#include "platform/recording_prompt.h"
#include "tests/common/qt_test_application.h"
#include "tests/platform/temp_folder.h"

namespace corvale::dialogs {
namespace {

// Stub hooks for building the FlexureDialog: every action does nothing, starting a flexure log
// reports failure, and time reads zero.
class Hooks final : public FlexureWindowHooks {
public:
    void StopGuiding() override {}
    bool StartFlexureLog() override { return false; }
    void StopFlexureLog() override {}
    double NowSeconds() override { return 0; }
};

// Closes the next modal dialog of type T with `close` once it is up.
template <typename T>
void WhenUp(std::function<void(T&)> close, bool* seen) {
    // The zero-delay timer fires in the next event loop that runs, which is the modal dialog's own
    // loop. If the active modal widget is not a T, that widget is closed anyway so the test does
    // not hang, and seen is left false.
    QTimer::singleShot(0, [close = std::move(close), seen] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        *seen = dialog != nullptr;
        if (dialog != nullptr) {
            close(*dialog);
        } else if (QApplication::activeModalWidget() != nullptr) {
            QApplication::activeModalWidget()->close();
        }
    });
}

class WindowHooksTest : public ::testing::Test {
protected:
    // The session is created with the window as its view and prompt sink and with the window's
    // calibration and centering boxes. The ASSERT ends the test with the creation error if the
    // session cannot be made.
    void SetUp() override {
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
        std::string error;
        session = SimulatedWindowSession::Create(config, &error);
        ASSERT_NE(session, nullptr) << error;
        window->Attach(*session);
        window->show();
        // Runs the events queued by attaching and showing before each test body starts.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The setup and flexure dialogs are detached first: the flexure dialog in the test body is
        // a local object that is gone by teardown, so closing the window must not reach it.
        window->SetSetupDialog(nullptr);
        window->SetFlexureDialog(nullptr);
        window->close();
        // The session goes before the window that was attached to it.
        session.reset();
        window.reset();
    }

    test::TempFolder folder;
    MemoryProfileStore profile;
    RecentFileList recent{profile};
    RecordingPrompt prompt;
    NoSetupSheetActions actions;
    VirtualWorkingDirectory workingDirectory{folder.Path()};
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SimulatedWindowSession> session;
};

TEST_F(WindowHooksTest, SetupCommandRunsTheSheetAndAppliesItsValues) {
    // The runner works on NoSetupSheetActions, so the sheet offers no device actions and only its
    // values are applied.
    window->SetSetupDialog(
        SetupSheetRunner(actions, prompt, session->Log(), workingDirectory, window.get(), {}));
    bool seen = false;
    WhenUp<SetupSheet>(
        [](SetupSheet& sheet) {
            sheet.findChild<QLineEdit*>("Aperture (mm)")->setText(QStringLiteral("150"));
            sheet.accept();
        },
        &seen);
    window->RunSetupPath();
    EXPECT_TRUE(seen);
    EXPECT_FLOAT_EQ(session->Setup().Data().Aperture, 150.0f);
    // The calibrated focal length is expected as aperture × FNum × Barlow × CalFactor; for
    // example, with a 150 mm aperture, FNum 5, Barlow 1 and CalFactor 1 it would be 750.
    EXPECT_NEAR(session->Setup().Derived().CalibratedFocalLength,
                150.0 * session->Setup().Data().FNum * session->Setup().Data().Barlow *
                    session->Setup().Data().CalFactor,
                1e-3);

    // seen is reused; rejecting the sheet must leave the aperture at 150, so a cancel applies
    // nothing.
    WhenUp<SetupSheet>([](SetupSheet& sheet) { sheet.reject(); }, &seen);
    window->RunSetupPath();
    EXPECT_FLOAT_EQ(session->Setup().Data().Aperture, 150.0f);
}

TEST_F(WindowHooksTest, FocusFlexureAndAboutCommandsShowTheirDialogs) {
    bool seen = false;
    WhenUp<FocusDialog>([](FocusDialog& focus) { focus.reject(); }, &seen);
    window->findChild<QAbstractButton*>("focusButton")->click();
    EXPECT_TRUE(seen);

    WhenUp<AboutDialog>([](AboutDialog& about) { about.accept(); }, &seen);
    // The About action is found by its menu text among all of the window's actions.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("&About")) {
            action->trigger();
        }
    }
    EXPECT_TRUE(seen);

    Hooks hooks;
    FlexureDialog flexure(nullptr, session->Mount().GuideState().calibration, session->Setup(),
                          hooks, prompt, window.get());
    window->SetFlexureDialog(&flexure);
    auto* button = window->findChild<QAbstractButton*>("flexureButton");
    ASSERT_NE(button, nullptr);
    // The flexure button is enabled by hand because the simulated mount is not calibrated here.
    button->setEnabled(true);  // the window enables it once the mount is calibrated
    button->click();
    EXPECT_TRUE(flexure.isVisible());
    EXPECT_FALSE(flexure.CalibrateButton()->isEnabled());  // no second instance
}

}  // namespace
}  // namespace corvale::dialogs
