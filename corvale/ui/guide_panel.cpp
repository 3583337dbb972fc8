/*
 * Builds the Guide/Calibrate group box as a five-row grid of buttons, check boxes and two
 * coordinate fields. Each control's click or edit is re-sent as a panel signal. The Show methods
 * only set what the controls display, so the window can mirror state it learns elsewhere.
 * EnableGuideCommands switches Center, GUIDE and GuideXY together.
 */
#include "corvale/ui/guide_panel.h"

#include <QGridLayout>
#include <QSignalBlocker>

#include "corvale/ui/night_vision.h"
#include "corvale/ui/widget_helpers.h"
#include "platform/c_format.h"

namespace corvale {

GuidePanel::GuidePanel(QWidget* parent) : QGroupBox(QStringLiteral("Guide/Calibrate"), parent) {
    setObjectName(QStringLiteral("guideGroup"));
    auto* fullCalibrate = MakeButton(
        QStringLiteral("FullCalibrate"), QStringLiteral("fullCalibrateButton"), this,
        QStringLiteral("Begin full calibration (East/North) of the mount with a guide star "
                       "present.  Dec. must be correct"));
    PaintButton(fullCalibrate, QColor(200, 210, 235));
    auto* quickCal = MakeButton(QStringLiteral("QuickCal"), QStringLiteral("quickCalButton"), this,
                                QStringLiteral("Quick calibration (deprecated)"));
    // QuickCal is disabled and never connected, so it can send nothing.
    quickCal->setEnabled(false);
    center_ = MakeButton(QStringLiteral("Center"), QStringLiteral("centerButton"), this,
                         QStringLiteral("When guiding, set the guide point to the center of the "
                                        "screen.  When not guiding, move the guide star to the "
                                        "center and stop"));
    lockStar_ = MakeCheck(QStringLiteral("LockStar"), QStringLiteral("lockStarCheck"), this,
                          QStringLiteral("Lock the crosshairs on a single guidestar and track "
                                         "it.  This will ignore other, possibly brighter stars"));
    auto* focus = MakeButton(QStringLiteral("Focus"), QStringLiteral("focusButton"), this,
                             QStringLiteral("Show a running plot of fwhm as a focus aid"));
    calibrated_ = MakeCheck(QStringLiteral("Calibrated"), QStringLiteral("calibratedCheck"), this,
                            QStringLiteral("The mount is calibrated and guiding is allowed.  Run "
                                           "Calibrate or QuickCal to set this"));
    // Calibrated is display-only: disabled, unconnected, and set only through ShowCalibrated.
    calibrated_->setEnabled(false);
    auto* dither = MakeButton(QStringLiteral("Dither"), QStringLiteral("ditherButton"), this,
                              QStringLiteral("Move the guide position to a random point around "
                                             "the original GuideXY location"));
    guide_ = MakeCheck(QStringLiteral("GUIDE"), QStringLiteral("guideCheck"), this,
                       QStringLiteral("Begin guiding.  Mount must be calibrated"));
    SetDayStyle(*guide_, QStringLiteral("QCheckBox { background-color: rgb(220, 150, 150); }"));
    guideXY_ = MakeButton(QStringLiteral("GuideXY"), QStringLiteral("guideXYButton"), this,
                          QStringLiteral("Begin guiding on the X, Y location"));
    guideX_ = new QLineEdit(this);
    guideX_->setObjectName(QStringLiteral("guideXEdit"));
    guideX_->setToolTip(QStringLiteral("X Coordinate of GuideStar"));
    guideX_->setMaximumWidth(60);
    guideY_ = new QLineEdit(this);
    guideY_->setObjectName(QStringLiteral("guideYEdit"));
    guideY_->setToolTip(QStringLiteral("Y Coordinate of GuideStar"));
    guideY_->setMaximumWidth(60);
    shift_ = MakeCheck(QStringLiteral("Shift"), QStringLiteral("shiftCheck"), this,
                       QStringLiteral("Enable shifting of the guide star at the shift rate.  For "
                                      "tracking slow objects such as comets"));
    log_ = MakeCheck(QStringLiteral("Log"), QStringLiteral("logCheck"), this,
                     QStringLiteral("Begin logging the star position to several file formats in "
                                    "the output directory"));

    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(2);
    grid->addWidget(fullCalibrate, 0, 0);
    grid->addWidget(quickCal, 0, 1);
    grid->addWidget(center_, 0, 2);
    grid->addWidget(lockStar_, 1, 0);
    grid->addWidget(focus, 1, 1);
    grid->addWidget(calibrated_, 1, 2);
    grid->addWidget(dither, 2, 0);
    grid->addWidget(guide_, 2, 1);
    grid->addWidget(guideXY_, 2, 2);
    // Row 3 puts the label in the first column and the X and Y fields under the second and third.
    grid->addWidget(MakeLabel(QStringLiteral("gdxy"), QStringLiteral("gdxyLabel"), this), 3, 0);
    grid->addWidget(guideX_, 3, 1);
    grid->addWidget(guideY_, 3, 2);
    grid->addWidget(shift_, 4, 0);
    grid->addWidget(log_, 4, 1);

    // Focus and Dither are local buttons wired only here; the panel keeps no pointer to them, so
    // no Show or Enable method reaches them.
    connect(fullCalibrate, &QPushButton::clicked, this, &GuidePanel::fullCalibrateClicked);
    connect(center_, &QPushButton::clicked, this, &GuidePanel::centerClicked);
    connect(lockStar_, &QCheckBox::clicked, this, &GuidePanel::lockStarClicked);
    connect(focus, &QPushButton::clicked, this, &GuidePanel::focusClicked);
    connect(dither, &QPushButton::clicked, this, &GuidePanel::ditherClicked);
    // The check boxes are wired on clicked, which Qt sends only for user action and not for
    // setChecked, so a Show call never loops back as a panel signal.
    connect(guide_, &QCheckBox::clicked, this, &GuidePanel::guideClicked);
    connect(guideXY_, &QPushButton::clicked, this, &GuidePanel::guideXYClicked);
    connect(shift_, &QCheckBox::clicked, this, &GuidePanel::shiftClicked);
    connect(log_, &QCheckBox::clicked, this, &GuidePanel::logClicked);
    // textEdited, unlike textChanged, is not sent by setText, so ShowGuideXY writing the fields
    // emits nothing.
    connect(guideX_, &QLineEdit::textEdited, this, &GuidePanel::guideXEdited);
    connect(guideY_, &QLineEdit::textEdited, this, &GuidePanel::guideYEdited);
}

void GuidePanel::ShowGuiding(bool on) {
    ShowChecked(guide_, on);
}

void GuidePanel::ShowLocked(bool on) {
    ShowChecked(lockStar_, on);
}

void GuidePanel::ShowCalibrated(bool on) {
    ShowChecked(calibrated_, on);
}

void GuidePanel::ShowShift(bool on) {
    ShowChecked(shift_, on);
}

void GuidePanel::ShowLogging(bool on) {
    ShowChecked(log_, on);
}

void GuidePanel::ShowGuideXY(int x, int yShown) {
    // A printf-style %4d pads to at least four characters, e.g. 37 becomes two spaces then 37;
    // wider numbers are written in full.
    guideX_->setText(QString::fromStdString(FormatC("%4d", x)));
    guideY_->setText(QString::fromStdString(FormatC("%4d", yShown)));
}

// Only these three are gated; FullCalibrate, LockStar, Focus, Dither, Shift and Log keep their
// enabled state whatever on is.
void GuidePanel::EnableGuideCommands(bool on) {
    center_->setEnabled(on);
    guide_->setEnabled(on);
    guideXY_->setEnabled(on);
}

}  // namespace corvale
