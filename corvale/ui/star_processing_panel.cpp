/*
 * Builds the "Star Processing" group and connects it both ways. Five combo boxes are filled from
 * fixed entry lists and laid out with their labels in grid columns 0 and 1, rows 0 to 4, with the
 * read-only frame-rate edit in row 5. The four buttons sit in column 2. A user's pick in a combo
 * is re-emitted as that combo's signal carrying the chosen item's text, and each button click as
 * its own signal. ShowSelection and ShowFrameRate set the widgets from the program's state without
 * firing those signals.
 */
#include "corvale/ui/star_processing_panel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QSignalBlocker>

#include "corvale/ui/widget_helpers.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

// N is deduced from the array, so entry lists of any length can share this helper.
template <std::size_t N>
QComboBox* MakeCombo(const std::array<std::string_view, N>& entries, const QString& name,
                     const QString& tip, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setToolTip(tip);
    for (std::string_view entry : entries) {
        // The string_view need not be null-terminated, so its data and length are passed
        // explicitly.
        combo->addItem(QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())));
    }
    return combo;
}

void Select(QComboBox* combo, int index) {
    // The blocker silences every signal of the combo until the function returns, so showing a
    // stored choice never looks like a user's choice.
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

}  // namespace

StarProcessingPanel::StarProcessingPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("Star Processing"), parent) {
    setObjectName(QStringLiteral("starProcessingGroup"));
    lockRadius_ = MakeCombo(kLockRadiusEntries, QStringLiteral("lockRadiusCombo"),
                            QStringLiteral("Radius (pixels) for star locking"), this);
    acceptFraction_ = MakeCombo(
        kAcceptFractionEntries, QStringLiteral("acceptFractionCombo"),
        QStringLiteral("Acceptance Fraction.  1.0 uses all frames for centroid; 0.5 uses the best "
                       "50% for centroid"),
        this);
    guidePeriod_ = MakeCombo(
        kGuidePeriodEntries, QStringLiteral("guidePeriodCombo"),
        QStringLiteral("Guide period in seconds.  Best around 1 second for mid-range mounts"),
        this);
    starThreshold_ = MakeCombo(kStarThresholdEntries, QStringLiteral("starThresholdCombo"),
                               QStringLiteral("Lower value to detect fainter guide stars"), this);
    stackTime_ = MakeCombo(kStackTimeEntries, QStringLiteral("stackTimeCombo"),
                           QStringLiteral("Total video time to stack for centroid (should be a "
                                          "bit less than guide period)"),
                           this);
    frameRate_ = MakeReadOnlyEdit(QStringLiteral("frameRateEdit"), this,
                                  QStringLiteral("Actual measured frame rate"));

    auto* setup = MakeButton(QStringLiteral("Setup"), QStringLiteral("setupButton"), this,
                             QStringLiteral("Set scope and camera parameters"));
    auto* vidProps = MakeButton(QStringLiteral("VidProps"), QStringLiteral("vidPropsButton"), this,
                                QStringLiteral("Camera settings control"));
    auto* chooseCamera =
        MakeButton(QStringLiteral("Choose Camera"), QStringLiteral("chooseCameraButton"), this);
    auto* saveImage = MakeButton(
        QStringLiteral("Save Image"), QStringLiteral("saveImageButton"), this,
        QStringLiteral("Dump an annotated image of the guidestar with all the scope and camera "
                       "parameters as PNG files in the Output directory"));
    // Only the three camera and setup buttons get the tint; Save Image keeps the default colour.
    for (QPushButton* b : {setup, vidProps, chooseCamera}) {
        PaintButton(b, QColor(200, 210, 235));
    }

    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(2);
    grid->addWidget(
        MakeLabel(QStringLiteral("LockRadius"), QStringLiteral("lockRadiusLabel"), this), 0, 0);
    grid->addWidget(lockRadius_, 0, 1);
    grid->addWidget(MakeLabel(QStringLiteral("AccepFrac"), QStringLiteral("accepFracLabel"), this),
                    1, 0);
    grid->addWidget(acceptFraction_, 1, 1);
    grid->addWidget(
        MakeLabel(QStringLiteral("GuidePeriod"), QStringLiteral("guidePeriodLabel"), this), 2, 0);
    grid->addWidget(guidePeriod_, 2, 1);
    grid->addWidget(
        MakeLabel(QStringLiteral("StarThresh"), QStringLiteral("starThreshLabel"), this), 3, 0);
    grid->addWidget(starThreshold_, 3, 1);
    grid->addWidget(MakeLabel(QStringLiteral("StackTime"), QStringLiteral("stackTimeLabel"), this),
                    4, 0);
    grid->addWidget(stackTime_, 4, 1);
    grid->addWidget(
        MakeLabel(QStringLiteral("FrameRate fps"), QStringLiteral("frameRateLabel"), this), 5, 0);
    grid->addWidget(frameRate_, 5, 1);
    grid->addWidget(setup, 0, 2);
    grid->addWidget(vidProps, 1, 2);
    grid->addWidget(chooseCamera, 2, 2);
    grid->addWidget(saveImage, 3, 2);

    // The signal is passed as a member pointer, so one connection pattern serves all five combos.
    const auto forward = [this](QComboBox* combo,
                                void (StarProcessingPanel::*signal)(const QString&)) {
        // activated fires only on a user's pick, not on setCurrentIndex, and the item text is sent
        // rather than the index, so receivers parse the entry itself.
        connect(combo, &QComboBox::activated, this,
                [this, combo, signal](int index) { emit(this->*signal)(combo->itemText(index)); });
    };
    forward(lockRadius_, &StarProcessingPanel::lockRadiusChosen);
    forward(acceptFraction_, &StarProcessingPanel::acceptFractionChosen);
    forward(guidePeriod_, &StarProcessingPanel::guidePeriodChosen);
    forward(starThreshold_, &StarProcessingPanel::starThresholdChosen);
    forward(stackTime_, &StarProcessingPanel::stackTimeChosen);
    connect(setup, &QPushButton::clicked, this, &StarProcessingPanel::setupClicked);
    connect(vidProps, &QPushButton::clicked, this, &StarProcessingPanel::vidPropsClicked);
    connect(chooseCamera, &QPushButton::clicked, this, &StarProcessingPanel::chooseCameraClicked);
    connect(saveImage, &QPushButton::clicked, this, &StarProcessingPanel::saveImageClicked);
}

// Each value is an index into the matching entry list; an index outside the list leaves that combo
// with no current item under QComboBox's rules.
void StarProcessingPanel::ShowSelection(const ComboSelection& selection) {
    Select(starThreshold_, selection.starThreshold);
    Select(stackTime_, selection.stackTime);
    Select(acceptFraction_, selection.acceptFraction);
    Select(guidePeriod_, selection.guidePeriod);
    Select(lockRadius_, selection.lockRadius);
}

void StarProcessingPanel::ShowFrameRate(double framesPerSecond) {
    // A fixed "%7.2f" field keeps the rate's width steady as the value changes.
    frameRate_->setText(QString::fromStdString(FormatC("%7.2f", framesPerSecond)));
}

}  // namespace corvale
