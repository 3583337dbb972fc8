/*
 * Builds the main guiding window and routes its panels, menus and shortcuts to an attached
 * WindowSession. Guide buttons call the session's guiding, view and star-processing choices go
 * through a WindowCommands object, and setup values reach the engine through short-lived
 * EngineLease objects. Attach must come first: it creates the commands, resets the mode flags and
 * posts DialogCreated, which restores the previous calibration once the event loop runs. Setup
 * edits, camera changes and loaded files all pass through ApplySetup, and the camera paths also
 * rebuild the capture. closeEvent tears the session down once, after which closed_ blocks every
 * guarded command.
 */
#include "corvale/ui/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "corvale/guiding/calibration_setup.h"
#include "corvale/guiding/guide_law.h"
#include "corvale/guiding/return_to_start_setting.h"
#include "corvale/setup/setup_name.h"
#include "corvale/ui/chart_column.h"
#include "corvale/ui/dialogs/about_dialog.h"
#include "corvale/ui/dialogs/assistant_dialog.h"
#include "corvale/ui/dialogs/focus_dialog.h"
#include "corvale/ui/display_range_panel.h"
#include "corvale/ui/frame_mailbox.h"
#include "corvale/ui/guide_panel.h"
#include "corvale/ui/hidden_controls_panel.h"
#include "corvale/ui/live_view.h"
#include "corvale/ui/night_vision.h"
#include "corvale/ui/readout_panel.h"
#include "corvale/ui/remote_link.h"
#include "corvale/ui/star_processing_panel.h"
#include "corvale/ui/view_toggles_panel.h"
#include "corvale/ui/widget_helpers.h"
#include "platform/c_format.h"
#include "platform/install_layout.h"
#include "starsift/engine/mode_flags.h"

namespace corvale {

namespace {

namespace Flag = starsift::ModeFlags;

// Shown by ApplySetup when the frame size changes during guiding; ApplySetup then marks guiding
// off in the panel and issues GuideCommand.
constexpr const char* kSizeChangeWhileGuiding =
    "Changing camera size clears the calibration and stops guiding.  Please recalibrate if "
    "needed.";
// Shown instead when the size changes while not guiding but the mount is calibrated; when neither
// holds, no prompt appears.
constexpr const char* kSizeChangeCalibrated =
    "Changing camera size clears the calibration.  Please recalibrate if needed.";
// Profile section and key holding the night-vision choice as "1" or "0"; the constructor reads it
// and SetNightVision writes it back on every change.
constexpr const char* kViewSection = "View";
constexpr const char* kNightVisionKey = "NightVision";

// Sets or clears every bit of the mask together and leaves the rest alone: flags 0b0101 with bit
// 0b0100 and on false gives 0b0001, while bit 0b0010 with on true gives 0b0111.
void SetFlag(std::uint32_t& flags, std::uint32_t bit, bool on) {
    flags = on ? (flags | bit) : (flags & ~bit);
}

// The cast drops the fraction toward zero, so 320.9 becomes 320 and -0.7 becomes 0; guide targets
// and scaled pixel positions pass through it.
int TruncateToInt(double value) {
    return static_cast<int>(value);
}

}  // namespace

// The order matters: BuildLayout's view and charts and BuildMenus's night-vision action must exist
// before SetNightVision runs at the end, and the mailbox can only be connected once the live view
// exists.
MainWindow::MainWindow(RecentFileList& recent, ProfileStore& profile, QWidget* parent)
    : QMainWindow(parent), recent_(recent), profile_(profile) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(kTitle));
    prompt_.SetParent(this);
    commentPrompt_.SetParent(this);
    calibrationBox_.SetParent(this);
    centeringBox_.SetParent(this);
    BuildLayout();
    BuildMenus();
    // Frames handed to the sink that Attach gives the session arrive here and pass through
    // frameReady to the live view; with Qt's default connection, an emission from another thread
    // is queued to the view's thread.
    mailbox_ = new FrameMailbox(this);
    connect(mailbox_, &FrameMailbox::frameReady, liveView_, &LiveView::ShowFrame);
    // Until a session is attached the guide commands stay off.
    guide_->EnableGuideCommands(false);
    // A missing entry reads as "0", and only exactly "1" turns night vision on; SetNightVision
    // also stores the value again.
    SetNightVision(profile_.Read(kViewSection, kNightVisionKey).value_or("0") == "1");
}

// The session may already be gone: closing the window let go of it.
MainWindow::~MainWindow() = default;

// Lays out two columns with stretch 3 to 2. The left column holds the live view, name fields,
// toggles, the three control panels and the hidden controls; the right holds the charts and
// readouts. ConnectPanels comes last because it needs every panel pointer set.
void MainWindow::BuildLayout() {
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(4, 4, 4, 4);

    auto* left = new QVBoxLayout;
    liveView_ = new LiveView(central);
    left->addWidget(liveView_, 1);
    auto* names = new QHBoxLayout;
    // Both name edits get stretch 1 and no width cap, so they split the row evenly as the window
    // widens.
    setupName_ = MakeReadOnlyEdit(QStringLiteral("setupNameEdit"), central);
    setupName_->setMaximumWidth(QWIDGETSIZE_MAX);
    cameraName_ = MakeReadOnlyEdit(QStringLiteral("cameraNameEdit"), central);
    cameraName_->setMaximumWidth(QWIDGETSIZE_MAX);
    names->addWidget(setupName_, 1);
    names->addWidget(cameraName_, 1);
    left->addLayout(names);
    toggles_ = new ViewTogglesPanel(central);
    left->addWidget(toggles_);

    auto* controls = new QHBoxLayout;
    starProcessing_ = new StarProcessingPanel(central);
    displayRange_ = new DisplayRangePanel(central);
    guide_ = new GuidePanel(central);
    controls->addWidget(starProcessing_);
    controls->addWidget(displayRange_);
    controls->addWidget(guide_);
    left->addLayout(controls);
    hidden_ = new HiddenControlsPanel(central);
    left->addWidget(hidden_);
    columns->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    charts_ = new ChartColumn(central);
    right->addWidget(charts_, 1);
    readouts_ = new ReadoutPanel(central);
    right->addWidget(readouts_);
    columns->addLayout(right, 2);
    setCentralWidget(central);
    ConnectPanels();
}

void MainWindow::BuildMenus() {
    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    auto* open = fileMenu_->addAction(QStringLiteral("&Open"), this, [this] { OpenSetupFile(); });
    open->setShortcut(QKeySequence::Open);
    auto* save =
        fileMenu_->addAction(QStringLiteral("&Save"), this, [this] { SaveSetupFile(false); });
    save->setShortcut(QKeySequence::Save);
    fileMenu_->addAction(QStringLiteral("Save &As"), this, [this] { SaveSetupFile(true); });
    // RefreshRecentMenu inserts the recent-file entries just above this separator, between Save As
    // and Exit.
    recentSeparator_ = fileMenu_->addSeparator();
    fileMenu_->addSeparator();
    auto* exit = fileMenu_->addAction(QStringLiteral("E&xit"), this, [this] { close(); });
    exit->setShortcut(QKeySequence::Quit);
    // The recent list is rebuilt each time the menu opens, and once now so it is filled before the
    // first opening.
    connect(fileMenu_, &QMenu::aboutToShow, this, [this] { RefreshRecentMenu(); });
    RefreshRecentMenu();

    settingsMenu_ = menuBar()->addMenu(QStringLiteral("&Settings"));
    settingsMenu_->setObjectName(QStringLiteral("settingsMenu"));
    // Each submenu is named after its title so it can be found with findChild.
    const auto submenu = [this](const QString& title) {
        QMenu* menu = settingsMenu_->addMenu(title);
        menu->setObjectName(title);
        return menu;
    };
    // Each item is a checkable action named caption plus "Action", for example "PeakAction".
    // Triggering runs the command only when an open session is attached, then mirrors the
    // exclusive modes onto their check boxes. The tick Qt toggles on a click is not relied on:
    // just before the menu shows, every tick is recomputed from its predicate, so changes made
    // through the panels or the session show as well.
    const auto item = [this](QMenu* menu, const QString& caption, std::function<void()> run,
                             std::function<bool()> checked) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(caption + QStringLiteral("Action"));
        action->setCheckable(true);
        action->setProperty("corvaleChecked", QVariant());
        connect(action, &QAction::triggered, this, [this, run] {
            // Commands passed as run may use commands_ without a check, because RunWithSession
            // calls them only with session_ set, and Attach creates commands_ right after setting
            // session_.
            RunWithSession([run](WindowSession&) { run(); });
            RefreshSettingsChecks();
        });
        connect(menu, &QMenu::aboutToShow, action,
                [action, checked] { action->setChecked(checked()); });
        action->setData(QVariant::fromValue<void*>(nullptr));
        return action;
    };
    // Current mode flags, or 0 without a session, so the predicates below can still answer when
    // the menu opens before Attach.
    const auto flags = [this] { return session_ ? session_->Guiding().State().ModeFlags : 0u; };

    QMenu* stacking = submenu(QStringLiteral("StarStacking"));
    const char* stackNames[] = {"Centroid", "Peak", "Point", "DynamicCentroid"};
    // The index is both the value sent to SetStackMode and the one compared with StackModeOf, so
    // "Peak" is mode 1, the mode Attach starts with.
    for (int mode = 0; mode < 4; ++mode) {
        item(
            stacking, QString::fromUtf8(stackNames[mode]),
            [this, mode] { commands_->SetStackMode(mode); },
            [flags, mode] { return starsift::StackModeOf(flags()) == mode; });
    }
    QMenu* colour = submenu(QStringLiteral("Color"));
    item(
        colour, QStringLiteral("Gray"), [this] { commands_->SetColourMap(0); },
        [flags] { return starsift::ColourMapOf(flags()) == 0; });
    item(
        colour, QStringLiteral("BlueGrayRed"), [this] { commands_->SetColourMap(1); },
        [flags] { return starsift::ColourMapOf(flags()) == 1; });
    QMenu* iso = submenu(QStringLiteral("IsoLines"));
    item(
        iso, QStringLiteral("None"), [this] { commands_->SetIsoLines(0); },
        [flags] { return starsift::IsoLinesOf(flags()) == 0; });
    item(
        iso, QStringLiteral("5"), [this] { commands_->SetIsoLines(1); },
        [flags] { return starsift::IsoLinesOf(flags()) == 1; });
    QMenu* gamma = submenu(QStringLiteral("Gamma"));
    // Captions are not in value order: "1/2" sends 1, "1" sends 0 and "2" sends 2. SetGamma
    // receives the paired value, not the position, and GammaOf is compared with the same value.
    const std::pair<const char*, int> gammas[] = {{"1/2", 1}, {"1", 0}, {"2", 2}};
    for (const auto& [caption, value] : gammas) {
        // A structured binding cannot be captured by a lambda before C++20, so the value is first
        // copied into a plain variable; m and l below are copied for the same reason.
        const int v = value;
        item(
            gamma, QString::fromUtf8(caption), [this, v] { commands_->SetGamma(v); },
            [flags, v] { return starsift::GammaOf(flags()) == v; });
    }
    QMenu* level = submenu(QStringLiteral("Advanced/Beginner"));
    // Without a session Advanced reads false, so Beginner shows the tick.
    const auto advanced = [this] { return session_ && session_->Setup().Data().AdvancedView; };
    item(
        level, QStringLiteral("Advanced"), [this] { ShowAdvanced(true); }, advanced);
    item(
        level, QStringLiteral("Beginner"), [this] { ShowAdvanced(false); },
        [advanced] { return !advanced(); });
    QMenu* sources = submenu(QStringLiteral("Simulate/Integrate"));
    // These predicates test commands_ themselves, since the menu can open before Attach creates
    // it.
    const std::pair<const char*, ExclusiveMode> modes[] = {
        {"Simulate", ExclusiveMode::kSimulate},
        {"Integrate", ExclusiveMode::kIntegrate},
        {"LockStack60", ExclusiveMode::kLockStack60}};
    for (const auto& [caption, mode] : modes) {
        const ExclusiveMode m = mode;
        item(
            sources, QString::fromUtf8(caption), [this, m] { commands_->ToggleExclusive(m); },
            [this, m] { return commands_ && commands_->ExclusiveState(m); });
    }
    QMenu* guideMode = submenu(QStringLiteral("GuideMode"));
    const char* modeNames[] = {"A", "B", "C"};
    // Modes run from 1 to 3, so modeNames[mode - 1] maps 1 to "A" and 3 to "C". The action sets
    // both the guiding session and the setup data, so the tick, which reads the setup data,
    // follows the live mode.
    for (int mode = 1; mode <= 3; ++mode) {
        item(
            guideMode, QString::fromUtf8(modeNames[mode - 1]),
            [this, mode] {
                session_->Guiding().SetGuideMode(mode);
                session_->Setup().Data().GuideMode = mode;
            },
            [this, mode] { return session_ && session_->Setup().Data().GuideMode == mode; });
    }
    QMenu* law = submenu(QStringLiteral("Correction"));
    const std::pair<const char*, GuideLaw> laws[] = {{"Standard", GuideLaw::kStandard},
                                                     {"Seeing-aware", GuideLaw::kSeeingAware}};
    // The correction law goes straight into the guiding options; nothing else is notified.
    for (const auto& [caption, value] : laws) {
        const GuideLaw l = value;
        item(
            law, QString::fromUtf8(caption), [this, l] { session_->Guiding().Options().Law = l; },
            [this, l] { return session_ && session_->Guiding().Options().Law == l; });
    }
    QMenu* seeing = submenu(QStringLiteral("CalculateSeeing"));
    item(
        seeing, QStringLiteral("Yes"), [this] { commands_->SetCalcSeeing(true); },
        [flags] { return (flags() & Flag::CalcSeeing) != 0; });
    item(
        seeing, QStringLiteral("No"), [this] { commands_->SetCalcSeeing(false); },
        [flags] { return (flags() & Flag::CalcSeeing) == 0; });
    settingsMenu_->addSeparator();
    // Night vision is built outside item: it needs no session, and its tick is set by
    // SetNightVision, which finds the action by this object name.
    auto* night = settingsMenu_->addAction(QStringLiteral("&Night vision"));
    night->setObjectName(QStringLiteral("nightVisionAction"));
    night->setCheckable(true);
    night->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    connect(night, &QAction::triggered, this, [this] { SetNightVision(!nightVision_); });

    // Every button of the window from the keyboard.
    QMenu* commands = menuBar()->addMenu(QStringLiteral("&Guide"));
    // Each shortcut looks up its button by object name when triggered and clicks it only if it
    // exists and is enabled, so the keys obey the same enabling as the buttons. Ctrl+G, for
    // example, clicks "guideCheck"; a name with no button does nothing.
    commands->setObjectName(QStringLiteral("guideMenu"));
    const auto command = [this, commands](const QString& caption, const QString& keys,
                                          const QString& target) {
        QAction* action = commands->addAction(caption);
        action->setShortcut(QKeySequence(keys));
        connect(action, &QAction::triggered, this, [this, target] {
            auto* button = findChild<QAbstractButton*>(target);
            if (button != nullptr && button->isEnabled()) {
                button->click();
            }
        });
    };
    command(QStringLiteral("FullCalibrate"), QStringLiteral("Ctrl+K"),
            QStringLiteral("fullCalibrateButton"));
    // Placed in the menu between FullCalibrate and Center.
    AddReturnToStartAction(*commands);
    command(QStringLiteral("Center"), QStringLiteral("Ctrl+E"), QStringLiteral("centerButton"));
    command(QStringLiteral("LockStar"), QStringLiteral("Ctrl+T"), QStringLiteral("lockStarCheck"));
    command(QStringLiteral("GUIDE"), QStringLiteral("Ctrl+G"), QStringLiteral("guideCheck"));
    command(QStringLiteral("GuideXY"), QStringLiteral("Ctrl+Shift+G"),
            QStringLiteral("guideXYButton"));
    command(QStringLiteral("Dither"), QStringLiteral("Ctrl+D"), QStringLiteral("ditherButton"));
    command(QStringLiteral("Shift"), QStringLiteral("Ctrl+Shift+S"), QStringLiteral("shiftCheck"));
    command(QStringLiteral("Log"), QStringLiteral("Ctrl+L"), QStringLiteral("logCheck"));
    command(QStringLiteral("ResetDrift"), QStringLiteral("Ctrl+R"),
            QStringLiteral("resetDriftButton"));
    command(QStringLiteral("Save Image"), QStringLiteral("Ctrl+I"),
            QStringLiteral("saveImageButton"));
    command(QStringLiteral("Setup"), QStringLiteral("Ctrl+P"), QStringLiteral("setupButton"));
    command(QStringLiteral("Choose Camera"), QStringLiteral("Ctrl+M"),
            QStringLiteral("chooseCameraButton"));
    command(QStringLiteral("Focus"), QStringLiteral("Ctrl+F"), QStringLiteral("focusButton"));
    command(QStringLiteral("Flexure"), QStringLiteral("Ctrl+X"), QStringLiteral("flexureButton"));
    commands->addSeparator();
    // The assistant has no button, so this action calls ShowAssistant directly.
    commands->addAction(QStringLiteral("Guiding Assistant"), this, [this] { ShowAssistant(); })
        ->setObjectName(QStringLiteral("guidingAssistantAction"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    auto* helpAction = help->addAction(QStringLiteral("&Help"), this, [this] { OpenHelp(); });
    helpAction->setShortcut(QKeySequence::HelpContents);
    help->addAction(QStringLiteral("&About"), this, [this] { ShowAbout(); });
}

// A per-user choice, kept in the profile: the setup file's layout is fixed.
void MainWindow::AddReturnToStartAction(QMenu& menu) {
    // The tick starts from the stored value. Attach reads that value again, so a session attached
    // later starts with the same choice.
    QAction* action = menu.addAction(QStringLiteral("Return to start after calibration"));
    action->setObjectName(QStringLiteral("returnToStartAction"));
    action->setCheckable(true);
    action->setChecked(ReadReturnToStart(profile_));
    // Each toggle is stored at once and, when a session is attached, also copied into its guiding
    // options, so the change takes effect without reattaching.
    connect(action, &QAction::toggled, this, [this](bool on) {
        WriteReturnToStart(profile_, on);
        if (session_ != nullptr) {
            session_->Guiding().Options().ReturnAfterCalibration = on;
        }
    });
}

void MainWindow::ConnectPanels() {
    // Turns a callback that takes the session into a slot without arguments; the slot does nothing
    // unless an open session is attached.
    const auto run = [this](auto call) {
        return [this, call] { RunWithSession([call](WindowSession& s) { call(s); }); };
    };
    // ToggleView returns the new state, which is shown back on the panel; without commands the
    // click changes nothing.
    connect(toggles_, &ViewTogglesPanel::toggleClicked, this, [this](ViewToggle toggle) {
        if (commands_) {
            toggles_->ShowState(toggle, commands_->ToggleView(toggle));
        }
    });
    // The chosen combo text goes to the commands as a std::string for them to interpret; before
    // Attach it is dropped.
    connect(starProcessing_, &StarProcessingPanel::lockRadiusChosen, this,
            [this](const QString& e) {
                if (commands_)
                    commands_->SelectLockRadius(e.toStdString());
            });
    connect(starProcessing_, &StarProcessingPanel::acceptFractionChosen, this,
            [this](const QString& e) {
                if (commands_)
                    commands_->SelectAcceptFraction(e.toStdString());
            });
    connect(starProcessing_, &StarProcessingPanel::guidePeriodChosen, this,
            [this](const QString& e) {
                if (commands_)
                    commands_->SelectGuidePeriod(e.toStdString());
            });
    connect(starProcessing_, &StarProcessingPanel::starThresholdChosen, this,
            [this](const QString& e) {
                if (commands_)
                    commands_->SelectStarThreshold(e.toStdString());
            });
    connect(starProcessing_, &StarProcessingPanel::stackTimeChosen, this, [this](const QString& e) {
        if (commands_)
            commands_->SelectStackTime(e.toStdString());
    });
    connect(starProcessing_, &StarProcessingPanel::setupClicked, this, [this] { RunSetupPath(); });
    connect(starProcessing_, &StarProcessingPanel::chooseCameraClicked, this,
            [this] { ChooseCamera(); });
    connect(starProcessing_, &StarProcessingPanel::saveImageClicked, this, [this] { SaveImage(); });
    // Only logs, since there are no camera controls to show.
    connect(starProcessing_, &StarProcessingPanel::vidPropsClicked, this, [this] {
        RunWithSession([](WindowSession& s) { s.Log().Write("VidProps: no camera controls"); });
    });

    connect(displayRange_, &DisplayRangePanel::upperMoved, this, [this](int p) {
        if (commands_)
            commands_->MoveUpperSlider(p);
    });
    connect(displayRange_, &DisplayRangePanel::lowerMoved, this, [this](int p) {
        if (commands_)
            commands_->MoveLowerSlider(p);
    });
    connect(displayRange_, &DisplayRangePanel::resetClicked, this, [this] {
        if (commands_)
            commands_->ResetDisplayRange();
    });

    connect(guide_, &GuidePanel::fullCalibrateClicked, this,
            run([](WindowSession& s) { s.Guiding().FullCalibrate(); }));
    connect(guide_, &GuidePanel::centerClicked, this,
            run([](WindowSession& s) { s.Guiding().CenterStar(); }));
    connect(guide_, &GuidePanel::lockStarClicked, this,
            run([](WindowSession& s) { s.Guiding().ToggleLock(); }));
    connect(guide_, &GuidePanel::ditherClicked, this,
            run([](WindowSession& s) { s.Guiding().Dither(); }));
    connect(guide_, &GuidePanel::guideClicked, this,
            run([](WindowSession& s) { s.Guiding().GuideCommand(); }));
    connect(guide_, &GuidePanel::guideXYClicked, this,
            run([](WindowSession& s) { s.Guiding().GuideXYCommand(); }));
    connect(guide_, &GuidePanel::shiftClicked, this,
            run([](WindowSession& s) { s.Guiding().ToggleShift(); }));
    connect(guide_, &GuidePanel::logClicked, this, [this] { ClickLog(); });
    // The dialog runs modally over the engine, using the setup's derived arc seconds per pixel,
    // and is destroyed when exec returns.
    connect(guide_, &GuidePanel::focusClicked, this, run([this](WindowSession& s) {
                dialogs::EngineFocusSource source(s.Engine());
                dialogs::FocusDialog focus(source, s.Setup().Derived().ArcSecPerPixel, this);
                focus.exec();
            }));
    // The edits only update the setup's guide X and Y; TypedGuidePosition does not touch the
    // engine.
    connect(guide_, &GuidePanel::guideXEdited, this,
            [this](const QString& t) { TypedGuidePosition(true, t); });
    connect(guide_, &GuidePanel::guideYEdited, this,
            [this](const QString& t) { TypedGuidePosition(false, t); });

    connect(readouts_, &ReadoutPanel::resetDriftClicked, this,
            run([](WindowSession& s) { s.Guiding().ResetDrift(); }));
    // With no flexure dialog the click is only logged; otherwise the dialog is shown and brought
    // to the front.
    connect(readouts_, &ReadoutPanel::flexureClicked, this, run([this](WindowSession& s) {
                if (flexureDialog_ == nullptr) {
                    s.Log().Write("Flexure: the flexure window is not part of this build");
                    return;
                }
                flexureDialog_->show();
                flexureDialog_->raise();
            }));

    // The hidden panel's controls reach the same commands as the Settings menu items, and each is
    // ignored before Attach.
    connect(hidden_, &HiddenControlsPanel::simulateClicked, this, [this] {
        if (commands_)
            commands_->ToggleExclusive(ExclusiveMode::kSimulate);
    });
    connect(hidden_, &HiddenControlsPanel::integrateClicked, this, [this] {
        if (commands_)
            commands_->ToggleExclusive(ExclusiveMode::kIntegrate);
    });
    connect(hidden_, &HiddenControlsPanel::colourMapChosen, this, [this](int v) {
        if (commands_)
            commands_->SetColourMap(v);
    });
    connect(hidden_, &HiddenControlsPanel::isoLinesChosen, this, [this](int v) {
        if (commands_)
            commands_->SetIsoLines(v);
    });
    connect(hidden_, &HiddenControlsPanel::gammaChosen, this, [this](int v) {
        if (commands_)
            commands_->SetGamma(v);
    });
    connect(hidden_, &HiddenControlsPanel::stackModeChosen, this, [this](int v) {
        if (commands_)
            commands_->SetStackMode(v);
    });
    connect(hidden_, &HiddenControlsPanel::lpDiffClicked, this, [this] {
        if (commands_)
            commands_->ToggleView(ViewToggle::kLPDiff);
    });
    connect(hidden_, &HiddenControlsPanel::drizzleClicked, this, [this] {
        if (commands_)
            commands_->ToggleView(ViewToggle::kDrizzle);
    });
    connect(hidden_, &HiddenControlsPanel::ditherResetClicked, this,
            run([](WindowSession& s) { s.Guiding().ResetDitherTimer(); }));
    connect(hidden_, &HiddenControlsPanel::timeDitherClicked, this,
            run([](WindowSession& s) { s.Guiding().ToggleTimeDither(); }));

    // A pick on the live view locks on that pixel.
    connect(liveView_, &LiveView::lockPicked, this, [this](int x, int y) { LockAtPixel(x, y); });
}

// The one guard shared by menu items, run-wrapped slots and the lock, log and guide-position
// helpers: nothing runs before Attach or after closeEvent has set closed_.
void MainWindow::RunWithSession(const std::function<void(WindowSession&)>& command) {
    if (session_ != nullptr && !closed_) {
        command(*session_);
    }
}

// Wires an attached session into the window and must run once, before any command. The session is
// held only by pointer, and the stored return-to-start choice is copied into its guiding options
// first.
void MainWindow::Attach(WindowSession& session) {
    session_ = &session;
    GuidingSession& guiding = session.Guiding();
    guiding.Options().ReturnAfterCalibration = ReadReturnToStart(profile_);
    SetupModel& setup = session.Setup();
    // commands_ is created from the session's parts before anything below calls SetStackMode or
    // UpdateCombos.
    commands_ = std::make_unique<WindowCommands>(WindowCommands::Context{
        session.Engine(), guiding.State(), setup.Data(), session.Log(), session.SessionClock()});
    commands_->SetSessionLockRadius(setup.Data().LockRadius);
    ShowSetupName();
    session.Log().Write("just set window text with setup name");
    cameraName_->setText(QString::fromStdString(session.CameraName()));

    // Guide commands stay disabled until DialogCreated, after the calibration has had its chance
    // to be restored.
    guide_->EnableGuideCommands(false);
    displayRange_->ShowReset();
    // From here on, frames from the session arrive at the mailbox.
    session.SetFrameSink(mailbox_->Sink());
    // The mode flags are replaced outright, then LockStar is made to agree with whether the
    // guiding state is already locked.
    guiding.State().ModeFlags = WindowCommands::kInitialModeFlags;
    SetFlag(guiding.State().ModeFlags, Flag::LockStar, guiding.State().Locked);
    commands_->SetStackMode(1);  // "Peak"
    guiding.SetFrameSize(session.FrameWidth(), session.FrameHeight());
    setup.Calculate();
    guide_->ShowCalibrated(false);
    starProcessing_->ShowSelection(commands_->UpdateCombos());
    readouts_->ShowDiffractionFwhm(setup.Derived().AiryFwhm);
    ShowAdvanced(setup.Data().AdvancedView);
    // The calibration is restored once the window is up (DialogCreated), after this
    // application has reset it for the frame size.
    setup.Session().MountCalibrated = false;
    session.Log().Write("call apply setup in initdialog");
    // With sizeChange set, ApplySetup resizes the guiding frame to the setup's camera size.
    // Because MountCalibrated is already false, no calibration prompt appears unless guiding is
    // on, and calibrated stays false, so ApplySetup enables no guide commands.
    ApplySetup(true, false);
    session.Log().Write("ApplySetup in InitDialog");
    session.Log().Write("InitDialog finished");
    // A zero-delay timer runs DialogCreated from the event loop, after Attach and its caller have
    // returned.
    QTimer::singleShot(0, this, [this] { DialogCreated(); });
}

void MainWindow::DialogCreated() {
    // Skipped when the session is gone or was closed before the timer fired. UsePrevCal runs
    // before the tick is read, so the tick shows a restored calibration when one was found.
    if (session_ == nullptr || closed_) {
        return;
    }
    session_->Log().Write("DialogCreated");
    session_->Log().Write("onbnclicked useprevcal");
    session_->Guiding().UsePrevCal();
    session_->Telemetry().SendCurrentCalInfo();
    session_->Log().Write("enable guide guidexy center calibrated");
    // Enabled whether or not a calibration was restored.
    guide_->EnableGuideCommands(true);
    // The tick says what is true: a restored calibration, or none yet.
    guide_->ShowCalibrated(session_->Setup().Session().MountCalibrated);
    guide_->ShowLogging(session_->Guiding().State().Logging);
}

// Replaces any existing remote link with one bound to the session and this window. A link that
// fails to open is dropped, leaving remote_ empty, and false is returned; the result is also false
// without an open session.
bool MainWindow::OpenRemote(const std::string& path) {
    if (session_ == nullptr || closed_) {
        return false;
    }
    remote_ = std::make_unique<RemoteLink>(*session_, *this);
    if (!remote_->Open(path)) {
        remote_.reset();
        return false;
    }
    return true;
}

// Callers must have checked session_, which is used here without a test. SecObs is scaled by 0.01,
// so 30 reaches the engine as 0.3; the derived f-number and Airy FWHM are narrowed to float.
void MainWindow::SendEngineParameters(starsift::IStarsift& engine) {
    SetupModel& model = session_->Setup();
    const SetupData& data = model.Data();
    const DerivedValues& derived = model.Derived();
    engine.SetOptics(static_cast<float>(derived.CalibratedFNumber), data.SecObs * 0.01f,
                     data.PixSize, data.Aperture, static_cast<float>(derived.AiryFwhm));
    engine.SetObserverTexts(data.UserName.c_str(), data.ScopeDesc.c_str(), data.Location.c_str());
}

// Pushes the setup model into the guiding session and the engine. With sizeChange, the guiding
// frame takes the setup's camera size and the mount calibration is cleared; if guiding is on,
// GuideCommand is issued first.
void MainWindow::ApplySetup(bool sizeChange, bool shiftRateChange) {
    if (session_ == nullptr) {
        return;
    }
    WindowSession& s = *session_;
    SetupModel& model = s.Setup();
    SetupData& data = model.Data();
    GuidingSession& guiding = s.Guiding();
    ScopeGuideState& guide = s.Mount().GuideState();
    LogSink& log = s.Log();

    // The pier side is applied to the mount's calibration before anything below reads its angles
    // and guide target.
    SetForPierside(model, guide.calibration, s.Mount(), &log);
    // The session takes the shift rates over in its own part below; a changed "Extra" page
    // only matters to it.
    static_cast<void>(shiftRateChange);
    ShowSetupName();
    if (sizeChange) {
        if (guiding.State().Guiding) {
            activePrompt_->Show(PromptKind::kInformation, kSizeChangeWhileGuiding);
            guide_->ShowGuiding(false);
            guiding.GuideCommand();
        } else if (model.Session().MountCalibrated) {
            activePrompt_->Show(PromptKind::kInformation, kSizeChangeCalibrated);
        }
        log.Write(FormatC("ApplySetup InitSize %d %d", data.CameraWidth, data.CameraHeight));
        guiding.SetFrameSize(data.CameraWidth, data.CameraHeight);
        // Cleared after SetFrameSize, so calibrated below is false for any size change, and the
        // tick and guide commands are left as they are.
        model.Session().MountCalibrated = false;
    } else {
        log.Write("ApplySetup NoChangeSize");
    }
    guiding.ApplySetup();
    // Read after guiding.ApplySetup so that it reflects what that call left.
    const bool calibrated = model.Session().MountCalibrated;
    std::uint32_t& flags = guiding.State().ModeFlags;
    {
        // Each engine block takes its own lease inside a scope, so no lease is held across the UI
        // updates between blocks; an empty lease skips the block. The wavelength is scaled by
        // 0.001 (550 becomes 0.55), and the guide target is truncated (320.7 becomes 320).
        EngineLease engine(s.Engine());
        if (engine) {
            SendEngineParameters(engine.Get());
            engine->SetWavelength(model.Session().Wavelength * 0.001f);
            engine->SetLockRadius(commands_->SessionLockRadius());
            engine->SetAxisAngles(guide.calibration.WAngle, guide.calibration.NAngle);
            engine->SetGuideTarget(TruncateToInt(guide.calibration.GuideTargetX),
                                   TruncateToInt(guide.calibration.GuideTargetY));
        }
    }
    readouts_->ShowDiffractionFwhm(model.Derived().AiryFwhm);
    starProcessing_->ShowSelection(commands_->UpdateCombos());
    SetFlag(flags, Flag::IndoorPE, model.Session().IndoorPE);
    SetFlag(flags, Flag::OccultationLog, model.Session().Occultation);
    // A one-shot request that is cleared before use. KillHotPixels is turned off and sent to the
    // engine, the scheduler sleeps 2000, and only then are hot pixels found with the setup's
    // sigma; the flag is restored from the setup right after.
    if (findHotPixelsRequested_) {
        findHotPixelsRequested_ = false;
        EngineLease engine(s.Engine());
        if (engine) {
            SetFlag(flags, Flag::KillHotPixels, false);
            engine->SetModeFlags(flags);
            s.SessionScheduler().Sleep(2000);
            engine->FindHotPixels(data.HotPixelNSigma);
            log.Write("Called find hot pixels");
        }
    }
    // These flags are set in the shared state before the single SetModeFlags below sends them.
    SetFlag(flags, Flag::KillHotPixels, data.KillHotPixels);
    SetFlag(flags, Flag::UpsideDown, model.Session().UpsideDown);
    SetFlag(flags, Flag::NegativeImage, model.Session().NegativeImage);
    {
        EngineLease engine(s.Engine());
        if (engine) {
            engine->SetModeFlags(flags);
        }
    }
    log.Write("applysetup enable center guide guidexy flexure");
    // Only a calibration enables anything; without one, the tick and the guide commands keep their
    // current state.
    if (calibrated) {
        guide_->ShowCalibrated(true);
        guide_->EnableGuideCommands(true);
        if (auto* flexure = findChild<QWidget*>(QStringLiteral("flexureCheck"))) {
            flexure->setEnabled(true);
        }
    }
    log.Write("done applysetup");
}

// Runs the setup dialog, or skips it when reconnect_ is set, and applies the result. On a size
// change or a reconnect it also rebuilds the capture and re-sends the engine state. The old size
// and shift rates are kept to detect what changed.
void MainWindow::RunSetupPath() {
    if (session_ == nullptr || closed_) {
        return;
    }
    WindowSession& s = *session_;
    SetupModel& model = s.Setup();
    SetupData& data = model.Data();
    ScopeGuideState& guide = s.Mount().GuideState();
    LogSink& log = s.Log();
    const int oldWidth = data.CameraWidth;
    const int oldHeight = data.CameraHeight;
    const float oldShiftEast = model.Session().ShiftRateEast;
    const float oldShiftNorth = model.Session().ShiftRateNorth;
    // The lock position carried across a rebuild starts at the frame centre, so a 640 by 480 frame
    // gives (320, 240); when locked, the engine's own lock position replaces it.
    PixelPosition carried{s.FrameWidth() / 2, s.FrameHeight() / 2};
    if (s.Guiding().State().Locked) {
        EngineLease engine(s.Engine());
        if (engine) {
            engine->GetLockPosition(&carried.x, &carried.y);
        }
    }
    // A reconnect skips the dialog and only recalculates; otherwise a cancelled dialog leaves
    // without applying anything. With no setupDialog_ set, the path continues as though the dialog
    // had been accepted.
    if (reconnect_) {
        model.Calculate();
    } else if (setupDialog_ && !setupDialog_(model)) {
        return;
    }
    // Measured before a reconnect forces it, so ApplySetup clears the calibration only for a real
    // size change, while the rebuild below still runs for a reconnect.
    bool sizeChanged = data.CameraWidth != oldWidth || data.CameraHeight != oldHeight;
    const bool shiftChanged = model.Session().ShiftRateEast != oldShiftEast ||
                              model.Session().ShiftRateNorth != oldShiftNorth;
    log.Write("call apply setup in clickedsetup with new sizes");
    ApplySetup(sizeChanged, shiftChanged);
    log.Write("returned from apply setup clickedsetup");
    if (reconnect_) {
        sizeChanged = true;
    }
    if (sizeChanged) {
        reconnect_ = false;
        // chooseCamera_ is consumed here, so a camera choice is offered for one rebuild only.
        const bool choose = std::exchange(chooseCamera_, false);
        // The height asked for, before the rebuild settles on what the camera gives.
        const int newHeight = data.CameraHeight;
        // The height ratio is applied to both axes of the guide target and the carried lock. Going
        // from 480 to 960 rows gives k = 2, turning a target of (100.5, 60.2) into (201, 120.4)
        // and a lock at (320, 240) into (640, 480). The scaling happens only when the height asked
        // for differs.
        const float k = static_cast<float>(newHeight) / static_cast<float>(oldHeight);
        log.Write("clear graphs");
        log.Write("initstillgraph");
        std::string error;
        // A failed rebuild only shows the error; the engine is still sent the current state below.
        if (!s.RebuildCapture(choose, &error)) {
            activePrompt_->Show(PromptKind::kWarning, error);
        }
        log.Write("returned from initstillgraph");
        if (newHeight != oldHeight) {
            guide.calibration.GuideTargetX *= k;
            guide.calibration.GuideTargetY *= k;
            carried = {TruncateToInt(k * static_cast<float>(carried.x)),
                       TruncateToInt(k * static_cast<float>(carried.y))};
        }
        // With the new capture in place, the engine receives the mode flags, optics, stacking,
        // wavelength and lock radius, the carried lock when locked, and the guide target and axis
        // angles.
        EngineLease engine(s.Engine());
        if (engine) {
            engine->SetModeFlags(s.Guiding().State().ModeFlags);
            SendEngineParameters(engine.Get());
            commands_->SendStacking();
            engine->SetWavelength(model.Session().Wavelength * 0.001f);
            engine->SetLockRadius(commands_->SessionLockRadius());
            if (s.Guiding().State().Locked) {
                engine->SetLockPosition(carried.x, carried.y);
            }
            engine->SetGuideTarget(TruncateToInt(guide.calibration.GuideTargetX),
                                   TruncateToInt(guide.calibration.GuideTargetY));
            engine->SetAxisAngles(guide.calibration.WAngle, guide.calibration.NAngle);
        }
        // The mount is asked for the declination, with the current value passed in, before the
        // calibration is rebuilt from the setup and the model recalculated.
        data.Declination = static_cast<float>(s.Mount().ReadDeclination(data.Declination));
        CalibFromSetup(model, guide.calibration, &log);
        model.Calculate();
        cameraName_->setText(QString::fromStdString(s.CameraName()));
    }
    // Drift restarts after any accepted setup or reconnect; a cancelled dialog returns earlier and
    // keeps it.
    s.Guiding().State().Drift.Reset();
}

// Sets both flags so RunSetupPath skips the dialog and asks RebuildCapture to let the user pick a
// camera.
void MainWindow::ChooseCamera() {
    if (session_ == nullptr || closed_) {
        return;
    }
    reconnect_ = true;
    chooseCamera_ = true;
    RunSetupPath();
}

// Works like ChooseCamera without the pick; true only means the path ran, not that the rebuild
// worked.
bool MainWindow::ReconnectCamera() {
    if (session_ == nullptr || closed_) {
        return false;
    }
    reconnect_ = true;
    RunSetupPath();
    return true;
}

// Brings the window, engine and capture in line after a setup file has loaded. The load counts as
// both a size change and a shift-rate change, so the calibration is cleared; then the capture is
// rebuilt and the engine is sent flags, optics and stacking.
void MainWindow::AfterLoad() {
    if (session_ == nullptr || closed_) {
        return;
    }
    WindowSession& s = *session_;
    SetupModel& model = s.Setup();
    const SetupData& data = model.Data();
    cameraName_->setText(QString::fromStdString(data.CameraName));
    const int mode = s.Guiding().State().GuideMode;
    // Snaps by guide mode: mode 1 puts the value on the half pixel, mode 2 on the whole pixel, and
    // other modes leave it unchanged.
    const auto snap = [mode](double v) {
        return mode == 1 ? std::trunc(v) + 0.5 : mode == 2 ? std::trunc(v) : v;
    };
    // Y is shown counted from the far edge. With height 480 and GuideY 100.7, 480 - 1 - 100.7 =
    // 379.3; mode 1 snaps this to 379.5 and mode 2 to 379, and TruncateToInt then shows 379 either
    // way.
    guide_->ShowGuideXY(TruncateToInt(snap(data.GuideX)),
                        TruncateToInt(snap(s.FrameHeight() - 1 - data.GuideY)));
    ApplySetup(true, true);
    s.Guiding().State().Drift.Reset();
    std::string error;
    // Rebuilt after ApplySetup, with RecomputeStackLength following; a failure is shown, but the
    // engine is still updated.
    if (!s.RebuildCapture(false, &error)) {
        activePrompt_->Show(PromptKind::kWarning, error);
    }
    commands_->RecomputeStackLength();
    EngineLease engine(s.Engine());
    if (engine) {
        engine->SetModeFlags(s.Guiding().State().ModeFlags);
        SendEngineParameters(engine.Get());
        commands_->SendStacking();
    }
}

void MainWindow::OpenRecent(int index) {
    // An index outside the list does nothing. The entry is copied before Add changes the list, and
    // the file loaded is whatever First returns after Add; AfterLoad runs only when the load
    // works.
    if (session_ == nullptr || index < 0 || index >= static_cast<int>(recent_.Entries().size())) {
        return;
    }
    const std::string chosen = recent_.Entries()[static_cast<std::size_t>(index)];
    recent_.Add(chosen);
    const auto first = recent_.First();
    if (first && session_->Setup().LoadSetup(*first)) {
        AfterLoad();
    }
    // Rebuilding the menu deletes the action that triggered this call, which is why
    // RefreshRecentMenu defers the deletion.
    RefreshRecentMenu();
}

void MainWindow::OpenSetupFile() {
    if (session_ == nullptr) {
        return;
    }
    // The dialog opens in the setup model's user folder; a cancelled dialog returns an empty path,
    // and nothing happens.
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open"), QString::fromStdString(session_->Setup().UserFolder()),
        QStringLiteral("Setup files (*.qv);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    // The path joins the recent list before loading, so a file that fails to load still appears
    // there.
    recent_.Add(path.toStdString());
    if (session_->Setup().LoadSetup(path.toStdString())) {
        AfterLoad();
    }
    RefreshRecentMenu();
}

// Save As asks for a path, returns at once if cancelled, and adds the path to the recent list only
// when the save works; a plain Save writes to the current file. Any successful save re-applies the
// setup without a size change, which among other things refreshes the setup name shown.
void MainWindow::SaveSetupFile(bool asNew) {
    if (session_ == nullptr) {
        return;
    }
    SetupModel& model = session_->Setup();
    bool saved = false;
    if (asNew) {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save As"), QString::fromStdString(model.FileName()),
            QStringLiteral("Setup files (*.qv);;All files (*)"));
        if (path.isEmpty()) {
            return;
        }
        saved = model.SaveSetupAs(path.toStdString());
        if (saved) {
            recent_.Add(path.toStdString());
        }
    } else {
        saved = model.SaveSetup();
    }
    if (saved) {
        ApplySetup(false, false);
    }
    RefreshRecentMenu();
}

// Rebuilds the recent entries from the list. Old actions are removed and deleted later; new ones
// are named recentFile1, recentFile2 and so on, each labelled with its number as a mnemonic, for
// example "&3 path" for the third.
void MainWindow::RefreshRecentMenu() {
    for (QAction* action : recentActions_) {
        fileMenu_->removeAction(action);
        // The old entry may be the one being triggered: it goes once its signal is done.
        action->setObjectName(QString());
        action->deleteLater();
    }
    recentActions_.clear();
    const auto& entries = recent_.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* action = new QAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(entries[i])), fileMenu_);
        action->setObjectName(QStringLiteral("recentFile%1").arg(i + 1));
        const int index = static_cast<int>(i);
        // Each action keeps its index, not its text, and OpenRecent checks that index against the
        // list when triggered.
        connect(action, &QAction::triggered, this, [this, index] { OpenRecent(index); });
        fileMenu_->insertAction(recentSeparator_, action);
        recentActions_.append(action);
    }
}

void MainWindow::RefreshSettingsChecks() {
    // Mirrors the exclusive modes onto the hidden panel's check boxes. LockStack60 has no box, and
    // boxes that are not found are skipped; nothing happens before Attach.
    if (commands_ == nullptr) {
        return;
    }
    for (ExclusiveMode mode :
         {ExclusiveMode::kSimulate, ExclusiveMode::kIntegrate, ExclusiveMode::kLockStack60}) {
        const char* name = mode == ExclusiveMode::kSimulate    ? "simulateCheck"
                           : mode == ExclusiveMode::kIntegrate ? "integrateCheck"
                                                               : nullptr;
        if (name != nullptr) {
            if (auto* box = findChild<QCheckBox*>(QString::fromUtf8(name))) {
                ShowChecked(box, commands_->ExclusiveState(mode));
            }
        }
    }
}

const QStringList& MainWindow::AdvancedControlNames() {
    // Object names of the controls shown only in the advanced view, built once on first use;
    // ShowAdvanced skips any name with no matching widget.
    static const QStringList names = {QStringLiteral("acceptFractionCombo"),
                                      QStringLiteral("accepFracLabel"),
                                      QStringLiteral("starThresholdCombo"),
                                      QStringLiteral("starThreshLabel"),
                                      QStringLiteral("flexureCheck"),
                                      QStringLiteral("resetDriftButton"),
                                      QStringLiteral("shiftCheck"),
                                      QStringLiteral("ditherButton"),
                                      QStringLiteral("guideXYButton"),
                                      QStringLiteral("guideXEdit"),
                                      QStringLiteral("gdxyLabel"),
                                      QStringLiteral("guideYEdit"),
                                      QStringLiteral("dEWEdit"),
                                      QStringLiteral("dEWLabel"),
                                      QStringLiteral("dNSEdit"),
                                      QStringLiteral("dNSLabel"),
                                      QStringLiteral("distanceEdit"),
                                      QStringLiteral("distanceLabel"),
                                      QStringLiteral("rateEdit"),
                                      QStringLiteral("rateLabel"),
                                      QStringLiteral("eastEdit"),
                                      QStringLiteral("eastLabel"),
                                      QStringLiteral("northEdit"),
                                      QStringLiteral("northLabel"),
                                      QStringLiteral("driftPAEdit"),
                                      QStringLiteral("driftPALabel")};
    return names;
}

void MainWindow::ShowAdvanced(bool on) {
    // The choice is saved in the setup data only when a session exists, but the widgets are shown
    // or hidden either way.
    if (session_ != nullptr) {
        session_->Setup().Data().AdvancedView = on;
    }
    for (const QString& name : AdvancedControlNames()) {
        if (auto* widget = findChild<QWidget*>(name)) {
            widget->setVisible(on);
        }
    }
}

void MainWindow::SetNightVision(bool on) {
    // Applies the red theme to the window, the live view and the charts, syncs the menu tick and
    // stores the choice. The constructor calls it too, so the profile is written at start-up.
    nightVision_ = on;
    ApplyNightVision(*this, on);
    liveView_->SetRedFilter(on);
    charts_->SetNightVision(on);
    if (auto* action = findChild<QAction*>(QStringLiteral("nightVisionAction"))) {
        action->setChecked(on);
    }
    profile_.Write(kViewSection, kNightVisionKey, on ? "1" : "0");
}

void MainWindow::ShowSetupName() {
    if (session_ != nullptr) {
        setupName_->setText(
            QString::fromStdString(SetupNameForDisplay(session_->Setup().FileName())));
    }
}

void MainWindow::LockAtPixel(int x, int y) {
    // Clearing Locked before ToggleLock makes the toggle start from the unlocked state; then the
    // engine is told the picked pixel and the panel shows locked. Capturing by reference holds
    // because RunWithSession calls the lambda before returning.
    RunWithSession([&](WindowSession& s) {
        s.Guiding().State().Locked = false;
        s.Guiding().ToggleLock();
        EngineLease engine(s.Engine());
        if (engine) {
            engine->SetLockPosition(x, y);
        }
        guide_->ShowLocked(true);
    });
}

void MainWindow::ClickLog() {
    // The panel shows what telemetry reports after the click rather than assuming the click
    // flipped it.
    RunWithSession([this](WindowSession& s) {
        s.Telemetry().ClickLog(LogSwitchOrigin::kButton);
        guide_->ShowLogging(s.Telemetry().IsLogging());
    });
}

void MainWindow::TypedGuidePosition(bool xField, const QString& text) {
    // Whitespace is trimmed and the number truncated toward zero: " 12.8 " gives 12 and "-3.9"
    // gives -3, while "abc", an infinity or any value of size 1e9 or more gives 0. Only the
    // setup's GuideX or GuideY changes.
    RunWithSession([&](WindowSession& s) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        // A field that does not read as a number counts as 0, as a typed number would.
        const int whole =
            ok && std::isfinite(value) && std::abs(value) < 1e9 ? static_cast<int>(value) : 0;
        (xField ? s.Setup().Data().GuideX : s.Setup().Data().GuideY) = whole;
    });
}

QString MainWindow::FindHelpDocument() {
    // Beside the executable, then the documentation folder of the installation it belongs to.
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    // The first existing path from HelpDocumentPaths wins and is returned as an absolute path; an
    // empty string means none was found.
    for (const std::string& path : HelpDocumentPaths(folder)) {
        const QString candidate = QString::fromStdString(path);
        if (QFileInfo::exists(candidate)) {
            return QFileInfo(candidate).absoluteFilePath();
        }
    }
    return {};
}

void MainWindow::OpenHelp() {
    // Without the document, a message names the file and the program folder; otherwise the file
    // opens with the desktop's handler for local files.
    const QString path = FindHelpDocument();
    if (path.isEmpty()) {
        QMessageBox::information(
            this, QString::fromUtf8(kTitle),
            QStringLiteral("The user manual \"%1\" was not found beside the program (%2) or "
                           "under share/doc/corvale.")
                .arg(QString::fromUtf8(kHelpDocument), QCoreApplication::applicationDirPath()));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void MainWindow::ShowAbout() {
    dialogs::AboutDialog about(this);
    about.exec();
}

// Modeless: the star and the charts stay in view while the assistant watches.
void MainWindow::ShowAssistant() {
    // Without an attached session, or with one that has no assistant, only a warning is shown. An
    // existing dialog is reused; a newly created one is deleted by Qt when it closes, because of
    // WA_DeleteOnClose.
    GuidingAssistant* assistant = session_ != nullptr ? session_->Assistant() : nullptr;
    if (assistant == nullptr) {
        activePrompt_->Show(PromptKind::kWarning, "The guiding assistant needs a running session");
        return;
    }
    if (!assistantDialog_) {
        assistantDialog_ = new dialogs::AssistantDialog(*assistant, this);
        assistantDialog_->setObjectName(QStringLiteral("assistantDialog"));
        assistantDialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    assistantDialog_->show();
    assistantDialog_->raise();
    assistantDialog_->activateWindow();
}

// --- SessionView ---

void MainWindow::ShowFrameRate(double framesPerSecond) {
    // The SessionView methods below are how the session updates the window. Each forwards to the
    // panel that shows the value, and ShowTick feeds both the readouts and the charts.
    starProcessing_->ShowFrameRate(framesPerSecond);
}

void MainWindow::ShowTick(const TickReadout& readout) {
    readouts_->ShowTick(readout);
    charts_->AddTick(readout);
}

void MainWindow::ShowGuideXY(int x, int yShown) {
    guide_->ShowGuideXY(x, yShown);
}

void MainWindow::ShowGuiding(bool on) {
    guide_->ShowGuiding(on);
}

void MainWindow::ShowLocked(bool on) {
    guide_->ShowLocked(on);
}

void MainWindow::ShowTimeDither(bool on) {
    // Found by object name; when no such box exists, the call does nothing.
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("timeDitherCheck"))) {
        ShowChecked(box, on);
    }
}

void MainWindow::ShowShift(bool on) {
    guide_->ShowShift(on);
}

void MainWindow::ShowCalibrated(bool on) {
    guide_->ShowCalibrated(on);
}

void MainWindow::EnableGuideCommands(bool on) {
    guide_->EnableGuideCommands(on);
}

// --- RemoteWindow ---

bool MainWindow::SaveImage() {
    // The image is saved with the current mode flags, and any message goes through the active
    // prompt; the result is false without an open session.
    if (session_ == nullptr || closed_) {
        return false;
    }
    return session_->SaveImage(session_->Guiding().State().ModeFlags, *activePrompt_);
}

std::optional<CameraExposure> MainWindow::SetExposure(int value) {
    // Returns no exposure result without an open session.
    return session_ != nullptr && !closed_ ? session_->SetExposure(value) : std::nullopt;
}

bool MainWindow::SetGain(int value) {
    return session_ != nullptr && !closed_ && session_->SetGain(value);
}

void MainWindow::RequestClose() {
    // Deferred through a zero-delay timer, so whatever asked, including a remote link that
    // closeEvent destroys, has returned before the window closes.
    QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::ShowLogging(bool on) {
    guide_->ShowLogging(on);
}

void MainWindow::ShowNSReversed(bool on) {
    // Only logged, since no control shows this state.
    if (session_ != nullptr) {
        session_->Log().Write(on ? "NSReversed on" : "NSReversed off");
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Tears the session down once, in this order: the remote link first, the progress boxes closed
    // as cancelled, the frame sink cleared so no frame reaches the mailbox, the assistant dialog
    // deleted, then the session closed. closed_ is set before sessionClosed is emitted, so slots
    // run by that signal find every guarded method refusing. The event is always accepted, with or
    // without a session.
    if (!closed_ && session_ != nullptr) {
        // No remote command may reach a session that is going.
        remote_.reset();
        calibrationBox_.Close(kProgressCancelled);
        centeringBox_.Close(kProgressCancelled);
        session_->SetFrameSink(nullptr);
        // The assistant's box works on the session's assistant: it must not outlive it.
        delete assistantDialog_;
        session_->Close();
        closed_ = true;
        emit sessionClosed();
    }
    event->accept();
}

}  // namespace corvale
