#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "corvale/guiding/session_view.h"
#include "corvale/setup/recent_files.h"
#include "corvale/telemetry/remote_window.h"
#include "corvale/ui/qt_progress_box.h"
#include "corvale/ui/qt_prompt.h"
#include "corvale/ui/window_commands.h"
#include "corvale/ui/window_session.h"
#include "platform/profile_store.h"

class QLineEdit;
class QMenu;

namespace corvale {

namespace dialogs {
class AssistantDialog;
}
class ChartColumn;
class DisplayRangePanel;
class FrameMailbox;
class GuidePanel;
class HiddenControlsPanel;
class LiveView;
class ReadoutPanel;
class RemoteLink;
class StarProcessingPanel;
class ViewTogglesPanel;

// The window a user lives in all night: the live view, the charts, the read-outs and every
// control and menu command. It wires the panels to the session and keeps no guiding logic.
//
// Built before the session (the session shows itself through the window's SessionView, its
// boxes and prompts), then attached to it.
class MainWindow final : public QMainWindow, public SessionView, public RemoteWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Corvale 6.1.0";
    static constexpr const char* kHelpDocument = "Corvale.pdf";

    // `recent`: the File menu's recent setup files; `profile`: the per-user settings (night
    // vision). Both must outlive the window.
    MainWindow(RecentFileList& recent, ProfileStore& profile, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the session gets from the window.
    QtPrompt& Prompts() { return prompt_; }
    QtCommentPrompt& CommentPrompt() { return commentPrompt_; }
    QtProgressBox& CalibrationBox() { return calibrationBox_; }
    QtProgressBox& CenteringBox() { return centeringBox_; }
    // The window's own messages go here instead of message boxes (tests).
    void UsePrompt(Prompt& prompt) { activePrompt_ = &prompt; }

    // Takes the session over and runs the window's creation; the dialog-created step follows
    // from the event loop.
    void Attach(WindowSession& session);
    WindowSession* Session() const { return session_; }
    WindowCommands& Commands() { return *commands_; }

    // Setup application.
    void ApplySetup(bool sizeChange, bool shiftRateChange);
    // The "Setup" button: the setup dialog (unchanged when none is installed), its
    // application and the capture rebuild it calls for.
    void RunSetupPath();
    void ChooseCamera();
    // A setup file was loaded (File "Open", a recent file).
    void AfterLoad();
    // Opens entry `index` of the recent-file list.
    void OpenRecent(int index);
    void DialogCreated();
    // Opens the remote channel at `path` (after Attach); false when it could not.
    bool OpenRemote(const std::string& path);
    RemoteLink* Remote() const { return remote_.get(); }

    // The setup dialog: true for OK. None: the dialog closes with OK and nothing changed.
    using SetupDialog = std::function<bool(SetupModel&)>;
    void SetSetupDialog(SetupDialog dialog) { setupDialog_ = std::move(dialog); }
    // The setup sheet's "Find Hot Pixels": served by the next ApplySetup.
    void RequestFindHotPixels() { findHotPixelsRequested_ = true; }
    // The dialog the "Flexure" button shows; none: the button only logs.
    void SetFlexureDialog(QWidget* dialog) { flexureDialog_ = dialog; }

    // The names of the controls "Beginner" hides.
    static const QStringList& AdvancedControlNames();
    void ShowAdvanced(bool on);

    bool NightVision() const { return nightVision_; }
    void SetNightVision(bool on);

    // Where the help document is looked for; empty when it is nowhere.
    static QString FindHelpDocument();

    LiveView& View() { return *liveView_; }
    FrameMailbox& Mailbox() { return *mailbox_; }

    // SessionView
    void ShowFrameRate(double framesPerSecond) override;
    void ShowTick(const TickReadout& readout) override;
    void ShowGuideXY(int x, int yShown) override;
    void ShowGuiding(bool on) override;
    void ShowLocked(bool on) override;
    void ShowTimeDither(bool on) override;
    void ShowShift(bool on) override;
    void ShowCalibrated(bool on) override;
    void EnableGuideCommands(bool on) override;

    // RemoteWindow
    bool SaveImage() override;
    std::optional<CameraExposure> SetExposure(int value) override;
    bool SetGain(int value) override;
    bool ReconnectCamera() override;
    void RequestClose() override;
    void ShowLogging(bool on) override;
    void ShowNSReversed(bool on) override;

signals:
    // After the window's close: the session is closed.
    void sessionClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void AddReturnToStartAction(QMenu& menu);
    void ConnectPanels();
    void RefreshSettingsChecks();
    void RefreshRecentMenu();
    void SendEngineParameters(starsift::IStarsift& engine);
    void ShowSetupName();
    void OpenSetupFile();
    void SaveSetupFile(bool asNew);
    void OpenHelp();
    void ShowAbout();
    void ShowAssistant();
    void LockAtPixel(int x, int y);
    void ClickLog();
    void TypedGuidePosition(bool xField, const QString& text);
    void RunWithSession(const std::function<void(WindowSession&)>& command);

    RecentFileList& recent_;
    ProfileStore& profile_;
    WindowSession* session_ = nullptr;
    QPointer<dialogs::AssistantDialog> assistantDialog_;
    std::unique_ptr<WindowCommands> commands_;
    std::unique_ptr<RemoteLink> remote_;
    QtPrompt prompt_;
    Prompt* activePrompt_ = &prompt_;
    QtCommentPrompt commentPrompt_;
    QtProgressBox calibrationBox_{QStringLiteral("calibrationBox")};
    QtProgressBox centeringBox_{QStringLiteral("centeringBox")};
    SetupDialog setupDialog_;
    bool reconnect_ = false;
    bool chooseCamera_ = false;  // the next rebuild lets the user pick the camera
    bool findHotPixelsRequested_ = false;
    QWidget* flexureDialog_ = nullptr;
    bool nightVision_ = false;
    bool closed_ = false;

    LiveView* liveView_ = nullptr;
    FrameMailbox* mailbox_ = nullptr;
    ChartColumn* charts_ = nullptr;
    ViewTogglesPanel* toggles_ = nullptr;
    StarProcessingPanel* starProcessing_ = nullptr;
    DisplayRangePanel* displayRange_ = nullptr;
    GuidePanel* guide_ = nullptr;
    ReadoutPanel* readouts_ = nullptr;
    HiddenControlsPanel* hidden_ = nullptr;
    QLineEdit* setupName_ = nullptr;
    QLineEdit* cameraName_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* settingsMenu_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    QList<QAction*> recentActions_;
};

}  // namespace corvale
