// The guiding assistant from the window's menu, on the simulated session, offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "corvale/guiding/guiding_assistant.h"
#include "corvale/ui/dialogs/assistant_dialog.h"
#include "corvale/ui/main_window.h"
#include "corvale/ui/simulated_window_session.h"
#include "platform/memory_profile_store.h"
#include "platform/recording_prompt.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

class AssistantWindowTest : public ::testing::Test {
protected:
    // The session is built around the window: it draws into the window as its view and drives the
    // window's calibration and centering boxes. It uses a small 320 by 240 simulated camera.
    void SetUp() override {
        window = std::make_unique<MainWindow>(recent, profile);
        window->UsePrompt(prompt);
        SimulatedSessionConfig config;
        config.userFolder = folder / "Corvale";
        config.documentsFolder = folder.Path();
        config.processWorkingDirectory = false;
        config.camera.width = 320;
        config.camera.height = 240;
        config.camera.seeingArcsec = 1.5;
        config.view = window.get();
        config.prompt = &prompt;
        config.calibrationBox = &window->CalibrationBox();
        config.centeringBox = &window->CenteringBox();
        std::string error;
        session = SimulatedWindowSession::Create(config, &error);
        // Create returns null on failure and fills error, which the assertion then prints.
        ASSERT_NE(session, nullptr) << error;
        window->Attach(*session);
        window->show();
        // Processing events once lets the shown window settle before tests look up its widgets.
        QCoreApplication::processEvents();
    }
    // The session holds pointers into the window, so it is destroyed before the window.
    void TearDown() override {
        window->close();
        session.reset();
        window.reset();
    }

    // Triggers the menu action and finds the dialog by its object name. EXPECT is used because
    // ASSERT cannot be used in a function that returns a value; the null return lets the caller's
    // assertion stop the test.
    dialogs::AssistantDialog* OpenDialog() {
        auto* action = window->findChild<QAction*>(QStringLiteral("guidingAssistantAction"));
        EXPECT_NE(action, nullptr);
        if (action == nullptr) {
            return nullptr;
        }
        action->trigger();
        QCoreApplication::processEvents();
        return window->findChild<dialogs::AssistantDialog*>(QStringLiteral("assistantDialog"));
    }

    // Advances the simulated session one second per step, processing events after each, until the
    // assistant stops or maxSeconds have passed. It returns true when the run finished.
    bool AdvanceWhileRunning(double maxSeconds) {
        GuidingAssistant& assistant = *session->Assistant();
        for (double t = 0; t < maxSeconds && assistant.Running(); t += 1.0) {
            session->Advance(1.0);
            QCoreApplication::processEvents();
        }
        return !assistant.Running();
    }

    test::TempFolder folder;
    MemoryProfileStore profile;
    // recent is built from profile, so profile must be declared first; members are constructed in
    // declaration order.
    RecentFileList recent{profile};
    RecordingPrompt prompt;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SimulatedWindowSession> session;
};

// Start, progress, the table, and Apply putting the recommendation into the setup.
TEST_F(AssistantWindowTest, TheMenuCommandMeasuresShowsTheTableAndApplies) {
    auto* calibrate = window->findChild<QPushButton*>(QStringLiteral("fullCalibrateButton"));
    ASSERT_NE(calibrate, nullptr);
    // A full calibration runs first. The loop allows it up to 1800 simulated seconds and ends as
    // soon as the calibration box closes.
    calibrate->click();
    for (int t = 0; t < 1800 && window->CalibrationBox().IsOpen(); ++t) {
        session->Advance(1.0);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(session->Guiding().State().Calibrated);
    auto* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto* seconds = dialog->findChild<QSpinBox*>(QStringLiteral("assistSeconds"));
    auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("assistApply"));
    auto* table = dialog->findChild<QPlainTextEdit*>(QStringLiteral("assistTable"));
    ASSERT_TRUE(seconds && apply && table);
    // Apply stays disabled until a run has produced a recommendation.
    EXPECT_FALSE(apply->isEnabled());
    // The run watches 30 seconds, and AdvanceWhileRunning allows up to 60.
    seconds->setValue(30);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("assistStart")),
                      Qt::LeftButton);
    ASSERT_TRUE(session->Assistant()->Running());
    ASSERT_TRUE(AdvanceWhileRunning(60));

    const QString text = table->toPlainText();
    // The table's header names the watched length, and the table lists the RA axis and a StackTime
    // recommendation.
    EXPECT_TRUE(text.contains(QStringLiteral("Guiding assistant: 30 s watched")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("RA"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("StackTime"))) << text.toStdString();
    ASSERT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    const GuideRecommendation& r = session->Assistant()->Recommendation();
    // Apply copies the recommended StackTime and MinMove into the setup, then disables itself
    // again.
    EXPECT_FLOAT_EQ(session->Setup().Data().StackTime, r.StackTime);
    EXPECT_FLOAT_EQ(session->Setup().Data().MinMove, r.MinMove);
    EXPECT_FALSE(apply->isEnabled());
}

// Closing the box stops a run; nothing is applied.
TEST_F(AssistantWindowTest, ClosingTheBoxCancelsTheRun) {
    auto* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // Stored before the run, to show later that cancelling applies nothing.
    const float stackTime = session->Setup().Data().StackTime;
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("assistStart")),
                      Qt::LeftButton);
    // No calibration is done in this test, yet the run is already under way after three simulated
    // seconds.
    session->Advance(3);
    ASSERT_TRUE(session->Assistant()->Running());
    dialog->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(session->Assistant()->Running());
    // Closing the dialog stops the assistant and records "cancelled" as its problem.
    EXPECT_EQ(session->Assistant()->Measurement().problem, "cancelled");
    EXPECT_FLOAT_EQ(session->Setup().Data().StackTime, stackTime);
}

}  // namespace
}  // namespace corvale
