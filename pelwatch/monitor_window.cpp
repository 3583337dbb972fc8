/*
 * Builds the monitor window and turns each timer tick into chart and star-box updates. The window
 * holds the session by reference and its own copy of the settings. The options dialog, the
 * night-vision box and the period buttons change that copy, and Settings() hands it back for
 * saving. Each tick asks the session for new datagrams and pushes the monitor's display values
 * into the three charts and the star box only when the outcome says the charts advance. It calls
 * soundAlarm_ whenever the outcome asks for the alarm.
 */
#include "pelwatch/monitor_window.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include "pelwatch/monitor_dialogs.h"

namespace corvale::pelwatch {

namespace {

const QColor kChartBackground(0, 0, 64);
const QColor kChartGrid(192, 192, 255);
const QColor kWhiteTrace(255, 255, 255);
const QColor kOrangeTrace(255, 128, 0);
const QColor kRedTrace(255, 50, 50);

// Night vision: reds on black only, dim enough to keep the eyes adapted to the dark.
const QColor kNightBackground(0, 0, 0);
const QColor kNightGrid(110, 0, 0);
const QColor kNightTraceBright(255, 0, 0);
const QColor kNightTraceDim(170, 0, 0);
const QColor kNightText(200, 0, 0);

// Sample periods in seconds, one per entry of periods_. They are also the buttons' ids, so
// idClicked delivers the seconds directly.
constexpr int kPeriods[] = {1, 5, 10};

// Sets every role the controls use, so the whole window turns dark with red text. Buttons get a
// slightly lighter dark than the background so they stay visible.
QPalette NightPalette() {
    QPalette palette;
    const QColor dark(25, 0, 0);
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase,
                            QPalette::Button, QPalette::ToolTipBase}) {
        palette.setColor(role, role == QPalette::Button ? dark : kNightBackground);
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                            QPalette::ToolTipText, QPalette::BrightText}) {
        palette.setColor(role, kNightText);
    }
    palette.setColor(QPalette::Highlight, QColor(90, 0, 0));
    palette.setColor(QPalette::HighlightedText, QColor(255, 40, 40));
    palette.setColor(QPalette::Light, QColor(60, 0, 0));
    palette.setColor(QPalette::Midlight, QColor(45, 0, 0));
    palette.setColor(QPalette::Mid, QColor(35, 0, 0));
    palette.setColor(QPalette::Dark, QColor(15, 0, 0));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    return palette;
}

}  // namespace

MonitorWindow::MonitorWindow(MonitorSession& session, const MonitorSettings& settings,
                             std::function<void()> soundAlarm, bool runTimer, QWidget* parent)
    : QWidget(parent),
      session_(session),
      settings_(settings),
      soundAlarm_(std::move(soundAlarm)),
      fwhmChart_(new StripChart(this)),
      errorChart_(new StripChart(this)),
      intensityChart_(new StripChart(this)),
      starBox_(new StarBoxWidget(this)),
      alarm_(new QCheckBox(QStringLiteral("Alarm"), this)),
      nightVision_(new QCheckBox(QStringLiteral("Night vision"), this)) {
    setWindowTitle(QStringLiteral("Wendimar"));

    auto* panels = new QGridLayout;
    panels->addWidget(fwhmChart_, 0, 0);
    panels->addWidget(errorChart_, 0, 1);
    panels->addWidget(starBox_, 1, 0);
    panels->addWidget(intensityChart_, 1, 1);
    // Equal stretch on both rows and both columns makes the four panels share the space evenly as
    // the window is resized.
    for (int i = 0; i < 2; ++i) {
        panels->setRowStretch(i, 1);
        panels->setColumnStretch(i, 1);
    }

    // Checked from the start: a monitor that is silent when the star is lost is of no use.
    alarm_->setChecked(session_.Monitor().AlarmEnabled());
    connect(alarm_, &QCheckBox::toggled, this,
            [this](bool on) { session_.Monitor().SetAlarmEnabled(on); });
    auto* test = new QPushButton(QStringLiteral("Test"), this);
    test->setObjectName(QStringLiteral("Test"));
    connect(test, &QPushButton::clicked, this, [this] {
        if (soundAlarm_) {
            soundAlarm_();
        }
    });

    auto* periodBox = new QGroupBox(QStringLiteral("Sample Period"), this);
    auto* periodLayout = new QHBoxLayout(periodBox);
    auto* periodGroup = new QButtonGroup(this);
    for (std::size_t i = 0; i < periods_.size(); ++i) {
        // The button text is the period itself, for example "5".
        periods_[i] = new QRadioButton(QString::number(kPeriods[i]), periodBox);
        periodGroup->addButton(periods_[i], kPeriods[i]);
        periodLayout->addWidget(periods_[i]);
    }
    connect(periodGroup, &QButtonGroup::idClicked, this,
            [this](int seconds) { SetSamplePeriod(seconds); });

    auto* options = new QPushButton(QStringLiteral("Options"), this);
    connect(options, &QPushButton::clicked, this, &MonitorWindow::OpenOptions);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    connect(help, &QPushButton::clicked, this, &MonitorWindow::OpenHelp);
    connect(nightVision_, &QCheckBox::toggled, this, &MonitorWindow::SetNightVision);

    // No system menu here: the about item sits in the window's context menu.
    auto* about = new QAction(QStringLiteral("&About Pelwatch..."), this);
    // With ActionsContextMenu, a right click on the window lists its actions, so this item opens
    // the help dialog.
    connect(about, &QAction::triggered, this, &MonitorWindow::OpenHelp);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* controls = new QHBoxLayout;
    controls->addWidget(alarm_);
    controls->addWidget(test);
    controls->addWidget(periodBox);
    controls->addWidget(options);
    controls->addWidget(help);
    controls->addWidget(nightVision_);
    controls->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panels, 1);
    layout->addLayout(controls);
    resize(760, 520);

    // The ranges are set first and the colours are applied later by SetNightVision.
    // SetSamplePeriod(1) checks the first radio button. setChecked emits toggled only when the
    // state changes, so the explicit SetNightVision call makes sure the palette and chart colours
    // are applied even when night vision starts off.
    BuildCharts();
    SetSamplePeriod(1);
    nightVision_->setChecked(settings_.nightVision);
    SetNightVision(settings_.nightVision);
    // Fills the star box from the monitor's current display before the first tick arrives.
    starBox_->Show(session_.Monitor().Display());

    connect(&timer_, &QTimer::timeout, this, &MonitorWindow::Tick);
    // The timeout stays connected either way. Without the timer, Tick runs only when the caller
    // invokes it.
    if (runTimer) {
        timer_.start(kTickMilliseconds);
    }
}

void MonitorWindow::BuildCharts() {
    fwhmChart_->SetTraceCount(2);
    // The top comes from the settings, so a stored MaxFWHM takes effect at start.
    fwhmChart_->SetVerticalRange(0.0, settings_.maxFwhm, 0);
    fwhmChart_->SetVerticalLabel(QStringLiteral("FWHM, Seeing"));
    fwhmChart_->SetHorizontalLabel(QStringLiteral("Time"));

    errorChart_->SetTraceCount(2);
    errorChart_->SetVerticalRange(-3.0, 3.0, 1);
    errorChart_->SetVerticalLabel(QStringLiteral("Err E/N\""));
    errorChart_->SetHorizontalLabel(QStringLiteral("Time"));

    intensityChart_->SetTraceCount(1);
    intensityChart_->SetVerticalRange(0.0, 256.0, 0);
    intensityChart_->SetVerticalLabel(QStringLiteral("Intensity"));
    intensityChart_->SetHorizontalLabel(QStringLiteral("Time"));
}

void MonitorWindow::ApplyChartColours() {
    const bool night = settings_.nightVision;
    // Trace 0 of every chart gets the bright colour. Trace 1 of the two-trace charts is set
    // separately below.
    for (StripChart* chart : {fwhmChart_, errorChart_, intensityChart_}) {
        chart->SetBackgroundColour(night ? kNightBackground : kChartBackground);
        chart->SetGridColour(night ? kNightGrid : kChartGrid);
        chart->SetTraceColour(night ? kNightTraceBright : kWhiteTrace, 0);
    }
    fwhmChart_->SetTraceColour(night ? kNightTraceDim : kOrangeTrace, 1);
    errorChart_->SetTraceColour(night ? kNightTraceDim : kRedTrace, 1);
}

void MonitorWindow::SetNightVision(bool on) {
    // Kept in settings_ so the choice is written back with the other settings.
    settings_.nightVision = on;
    // An empty palette falls back to the application's own.
    setPalette(on ? NightPalette() : QPalette());
    // Without auto-fill, the window background would not be painted from the new palette.
    setAutoFillBackground(true);
    ApplyChartColours();
    starBox_->SetNightVision(on);
    // When the checkbox triggered this call, it already matches. When the call comes from code,
    // setChecked emits toggled and runs this method once more with the same value, and this check
    // then ends the chain.
    if (nightVision_->isChecked() != on) {
        nightVision_->setChecked(on);
    }
}

void MonitorWindow::SetSamplePeriod(int seconds) {
    // The monitor decides which periods are valid. A rejected value leaves the radio buttons as
    // they were.
    if (!session_.Monitor().SetSamplePeriod(seconds)) {
        return;
    }
    for (std::size_t i = 0; i < periods_.size(); ++i) {
        periods_[i]->setChecked(kPeriods[i] == seconds);
    }
}

void MonitorWindow::Tick() {
    const TickOutcome outcome = session_.Tick();
    const MonitorDisplay& shown = session_.Monitor().Display();
    // Between advances the charts and the star box stay unchanged, but the alarm is still checked
    // on every tick.
    if (outcome.chartsAdvance) {
        fwhmChart_->PushValue(shown.fwhm, 0);
        fwhmChart_->PushValue(shown.seeing, 1);
        errorChart_->PushValue(shown.errorWestEast, 0);
        errorChart_->PushValue(shown.errorNorthSouth, 1);
        intensityChart_->PushValue(shown.intensity, 0);
        starBox_->Show(shown);
    }
    if (outcome.alarm && soundAlarm_) {
        soundAlarm_();
    }
}

bool MonitorWindow::ApplyOptions(int port, float maxFwhm) {
    // The chart top is applied before the port is checked, so it holds even when the port fails. A
    // false return concerns the port only.
    settings_.maxFwhm = maxFwhm;
    fwhmChart_->SetVerticalRange(0.0, maxFwhm, 0);
    if (port < 1 || port > 65535) {
        return false;
    }
    // An unchanged port is not reopened. A failed Listen keeps the old socket, and settings_.port
    // changes only after success, so the saved port is one that worked.
    if (port != session_.Port() &&
        !session_.Listen(static_cast<std::uint16_t>(port), session_.BindAddress())) {
        return false;
    }
    settings_.port = port;
    return true;
}

void MonitorWindow::OpenOptions() {
    // The dialog starts from the port actually being listened on.
    OptionsDialog dialog(session_.Port(), settings_.maxFwhm, this);
    if (dialog.exec() == QDialog::Accepted) {
        if (!ApplyOptions(dialog.Port(), dialog.MaxFwhm())) {
            // After a failed Listen, session_.Port() is still the old port, which is what the
            // message reports.
            QMessageBox::warning(this, QStringLiteral("Wendimar"),
                                 QStringLiteral("Cannot listen on UDP port %1; still listening "
                                                "on port %2.")
                                     .arg(dialog.Port())
                                     .arg(session_.Port()));
        }
    }
}

void MonitorWindow::OpenHelp() {
    HelpDialog dialog(this);
    dialog.exec();
}

}  // namespace corvale::pelwatch
