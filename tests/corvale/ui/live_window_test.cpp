// The main window on a live session in real time: the simulated camera streaming through the
// capture pipeline and the simulated mount. Waits are generous; nothing here is timed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "corvale/setup/debug_log.h"
#include "corvale/ui/frame_mailbox.h"
#include "corvale/ui/live_view.h"
#include "corvale/ui/live_window_session.h"
#include "corvale/ui/main_window.h"
#include "corvale/ui/qt_camera_selector.h"
#include "corvale/ui/window_app.h"
#include "platform/memory_profile_store.h"
#include "platform/recording_prompt.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

constexpr int kPatienceMs = 120'000;  // a loaded machine; the waits end as soon as they can

// The machine's cameras and a second name for the simulated one, so that there is a choice.
class TwoCameras final : public CaptureProvider {
public:
    static constexpr const char* kSecondName = "Second simulated camera";

    CameraList ListCameras() override {
        CameraList list = system_.ListCameras();
        list.cameras.push_back(CameraEntry{kSecondName, kSimulatedCameraId});
        return list;
    }
    bool Bind(const CameraEntry& camera) override { return system_.Bind(camera); }
    std::unique_ptr<VideoCapture> MakeCapture(const CaptureRequest& request) override {
        return system_.MakeCapture(request);
    }

private:
    SystemCaptureProvider system_{LocalCameraSources(), std::string()};
};

class LiveWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        std::filesystem::create_directories(Runtime());
        std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
    }

    void TearDown() override {
        if (window) {
            window->close();
        }
        session.reset();
        window.reset();
        if (oldRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

    std::string Runtime() const { return folder / "runtime"; }
    std::string Socket() const { return Runtime() + "/corvale/remote.sock"; }

    // A first start in an empty user folder, on a small camera so that calibration is short.
    void Start(CaptureProvider* captures = nullptr) {
        window = std::make_unique<MainWindow>(recent, profile);
        window->UsePrompt(prompt);
        LiveSessionConfig config = LiveWindowConfig(folder / "Corvale", std::string(), recent);
        config.documentsFolder = folder.Path();
        config.processWorkingDirectory = false;
        config.setupSettings = {"CameraWidth=160", "CameraHeight=120"};
        config.sharedBlockName = block;
        config.captures = captures;
        LiveWindowHost host{prompt};
        host.view = window.get();
        host.calibrationBox = &window->CalibrationBox();
        host.centeringBox = &window->CenteringBox();
        host.cameraSelector = &selector;
        std::string error;
        session = LiveWindowSession::Create(config, host, &error);
        ASSERT_NE(session, nullptr) << error;
        window->Attach(*session);
        ASSERT_TRUE(window->OpenRemote(Socket()));
        window->show();
    }

    bool WaitFor(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < kPatienceMs) {
            QTest::qWait(50);
        }
        return done();
    }

    void Click(const char* name) {
        auto* button = window->findChild<QAbstractButton*>(QString::fromUtf8(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                          QPoint(std::min(10, button->width() / 2), button->height() / 2));
    }

    std::uint64_t Painted() const { return window->Mailbox().Delivered(); }

    test::TempFolder folder;
    const std::string block = "/corvale-window-test-" + std::to_string(getpid());
    std::optional<std::string> oldRuntime_;
    MemoryProfileStore profile;
    RecentFileList recent{profile};
    RecordingPrompt prompt;
    QtCameraSelector selector;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<LiveWindowSession> session;
};

// A first start shows the simulated sky and the calibrate button calibrates on it (a leg
// ends only when the star was seen to move); closing the window in the middle of the
// calibration leaves no socket, no shared block and no pipeline behind.
TEST_F(LiveWindowTest, FirstStartStreamsCalibratesAndClosesCleanly) {
    Start();
    const std::vector<std::string> said = prompt.Texts();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& text) {
        return text.find("Cannot open setup file") != std::string::npos;
    }));
    EXPECT_EQ(session->CameraName(), kSimulatedCameraName);
    EXPECT_EQ(session->Setup().Data().ASCOMScopeName, kSimulatedMountAddress);
    EXPECT_TRUE(session->Live().DeviceStatus().mountConnected);

    ASSERT_TRUE(WaitFor([&] { return Painted() >= 3 && !window->View().Frame().isNull(); }));
    EXPECT_EQ(window->View().Frame().width(), 160);
    EXPECT_EQ(window->View().Frame().height(), 120);
    EXPECT_TRUE(std::filesystem::exists(Socket()));
    EXPECT_TRUE(std::filesystem::exists("/dev/shm" + block));

    Click("fullCalibrateButton");
    EXPECT_TRUE(window->CalibrationBox().IsOpen());
    EXPECT_TRUE(session->Guiding().State().CalibrationInProgress);
    ASSERT_TRUE(WaitFor([&] {
        QDialog* box = window->CalibrationBox().Dialog();
        auto* bar = box != nullptr ? box->findChild<QProgressBar*>() : nullptr;
        return bar != nullptr && bar->value() > 0;
    }));
    // The box is modal: no button of the window (GUIDE) takes a click while the mount moves.
    EXPECT_EQ(QApplication::activeModalWidget(), window->CalibrationBox().Dialog());
    EXPECT_TRUE(window->CalibrationBox().IsOpen());

    const std::string debugLog = session->Log().Path();
    window->close();
    EXPECT_FALSE(window->CalibrationBox().IsOpen());
    EXPECT_EQ(session->Live().Capture(), nullptr);
    EXPECT_EQ(session->Engine().Acquire(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Socket()));
    EXPECT_FALSE(std::filesystem::exists(Runtime() + "/corvale"));
    EXPECT_FALSE(std::filesystem::exists("/dev/shm" + block));
    // Nothing paints after the close, and the debug log ends once.
    const std::uint64_t painted = Painted();
    QTest::qWait(300);
    EXPECT_EQ(Painted(), painted);
    session.reset();
    const std::string text = test::ReadFile(debugLog);
    const auto end = text.find("End Debug");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.find("End Debug", end + 1), std::string::npos);
}

// "Choose Camera" lists the cameras present; the one picked streams into the window.
TEST_F(LiveWindowTest, ChooseCameraListsTheCamerasAndUsesThePickedOne) {
    TwoCameras cameras;
    Start(&cameras);
    ASSERT_TRUE(WaitFor([&] { return Painted() >= 1; }));

    QStringList offered;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog == nullptr || dialog->objectName() != QtCameraSelector::kObjectName) {
                continue;
            }
            auto* list =
                dialog->findChild<QListWidget*>(QString::fromUtf8(QtCameraSelector::kListName));
            for (int row = 0; list != nullptr && row < list->count(); ++row) {
                offered << list->item(row)->text();
            }
            if (list != nullptr) {
                list->setCurrentRow(list->count() - 1);
            }
            dialog->accept();
        }
    });
    Click("chooseCameraButton");
    EXPECT_TRUE(offered.contains(QString::fromUtf8(kSimulatedCameraName))) << offered.size();
    EXPECT_EQ(offered.value(offered.size() - 1), QString::fromUtf8(TwoCameras::kSecondName));
    EXPECT_EQ(session->CameraName(), TwoCameras::kSecondName);
    EXPECT_EQ(session->Setup().Data().CameraName, TwoCameras::kSecondName);

    const std::uint64_t before = Painted();
    EXPECT_TRUE(WaitFor([&] { return Painted() > before + 2; }));
}

}  // namespace
}  // namespace corvale
