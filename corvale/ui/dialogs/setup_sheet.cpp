/*
 * Builds the modal two-page setup dialog over a SetupModel and copies the edited values back on
 * OK. Each editable field registers a binding that points into the model's data or session values.
 * Nothing is written through the bindings until accept() has validated every numeric field with
 * CheckFields; WriteFields then copies the values and Calculate recomputes the model. The
 * read-only derived fields are recomputed live from a private copy of the data, and mount, folder
 * and hot-pixel work goes through SetupSheetActions. SetupSheetRunner wraps one exec and then runs
 * the hot-pixel or periodic-reset request that the sheet flagged.
 */
#include "corvale/ui/dialogs/setup_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "corvale/setup/derived_values.h"
#include "corvale/ui/dialogs/about_dialog.h"
#include "corvale/ui/dialogs/guide_port.h"
#include "corvale/ui/dialogs/mount_chooser_dialog.h"
#include "corvale/ui/dialogs/setup_text_validator.h"

namespace corvale::dialogs {

namespace {

// Tab indices that must match the addTab order in the constructor. Each numeric binding stores
// one, so Refuse can switch to the page that holds a refused field.
constexpr int kScopePage = 0;
constexpr int kExtraPage = 1;

// Uses the three-decimal field format, so the text a float field starts with is also the text
// WriteFields compares against.
QString FloatText(double value) {
    return QString::fromStdString(FormatFloatField(value));
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Points the caller's grid at the new box's layout, so each page reuses one g variable and the Add
// helpers fill whichever group was made last.
QGroupBox* Group(const QString& title, QGridLayout*& grid, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    grid = new QGridLayout(box);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    return box;
}

}  // namespace

SetupSheet::SetupSheet(SetupModel& model, SetupSheetActions& actions, Prompt& prompt, LogSink& log,
                       WorkingDirectory& workingDirectory, QWidget* parent)
    : QDialog(parent),
      model_(model),
      actions_(actions),
      prompt_(prompt),
      log_(log),
      workingDirectory_(workingDirectory) {
    setWindowTitle(QStringLiteral("Setup"));
    // Modal, so other windows take no input while the sheet is open.
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Opening the Scope Setup page first brings the derived values up to date.
    model_.Calculate();

    // The pages read the model while they are built, so they come after Calculate. OpenPage runs
    // last because it fills widgets that both pages created.
    pages_ = new QTabWidget(this);
    pages_->addTab(BuildScopePage(), QStringLiteral("Scope Setup"));
    pages_->addTab(BuildExtraPage(), QStringLiteral("Extra"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SetupSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SetupSheet::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(buttons);

    // The platform's standard help key opens the about box modally over the sheet.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] {
        AboutDialog about(this);
        about.exec();
    });
    OpenPage();
}

// Adds a caption and an edit for a float model field and records a binding to it. The edit's
// object name is its label, so labels must stay unique for lookups by name; highlighted fields get
// a reddish background. The binding reaches the model field through a raw pointer, so the model
// must outlive the sheet.
QLineEdit* SetupSheet::AddFloat(QGridLayout* grid, int row, int column, const QString& label,
                                float& target, std::optional<FieldRange> range, const QString& tip,
                                int page, bool highlighted) {
    auto* caption = new QLabel(label, grid->parentWidget());
    auto* edit = new QLineEdit(FloatText(target), grid->parentWidget());
    edit->setObjectName(label);
    edit->setToolTip(tip);
    caption->setToolTip(tip);
    edit->setMinimumWidth(80);
    edit->setMaximumWidth(110);
    if (highlighted) {
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { color: black; background-color: rgb(220, 150, 150); }"));
    }
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    // The binding keeps the text shown now as its initial value; WriteFields skips the field while
    // its text still equals this.
    numbers_.push_back({edit, label, &target, nullptr, range, edit->text(), page});
    return edit;
}

// The integer counterpart of AddFloat, with the same layout and binding. The int pointer is set
// and the float one is null, which is how CheckFields and WriteFields tell the two kinds apart.
QLineEdit* SetupSheet::AddInt(QGridLayout* grid, int row, int column, const QString& label,
                              int& target, std::optional<FieldRange> range, const QString& tip,
                              int page) {
    auto* caption = new QLabel(label, grid->parentWidget());
    auto* edit = new QLineEdit(QString::number(target), grid->parentWidget());
    edit->setObjectName(label);
    edit->setToolTip(tip);
    caption->setToolTip(tip);
    edit->setMinimumWidth(80);
    edit->setMaximumWidth(110);
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    numbers_.push_back({edit, label, nullptr, &target, range, edit->text(), page});
    return edit;
}

QLineEdit* SetupSheet::AddText(QGridLayout* grid, int row, int column, const QString& label,
                               std::string& target, const QString& tip) {
    auto* caption = new QLabel(label, grid->parentWidget());
    auto* edit = new QLineEdit(QString::fromStdString(target), grid->parentWidget());
    edit->setObjectName(label);
    edit->setToolTip(tip);
    caption->setToolTip(tip);
    edit->setValidator(new SetupTextValidator(true, edit));
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    // Every bound text field is written back on OK, whether it changed or not.
    texts_.push_back({edit, &target});
    return edit;
}

// A read-only field with no binding: only UpdateDerived sets its text, and nothing is written back
// from it.
QLineEdit* SetupSheet::AddDerived(QGridLayout* grid, int row, int column, const QString& label,
                                  const QString& tip) {
    auto* caption = new QLabel(label, grid->parentWidget());
    auto* edit = new QLineEdit(grid->parentWidget());
    edit->setObjectName(label);
    edit->setReadOnly(true);
    edit->setToolTip(tip);
    edit->setMinimumWidth(80);
    edit->setMaximumWidth(110);
    caption->setToolTip(tip);
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    return edit;
}

QCheckBox* SetupSheet::AddCheck(QGridLayout* grid, int row, int column, const QString& caption,
                                bool& target, const QString& tip) {
    auto* box = new QCheckBox(caption, grid->parentWidget());
    box->setObjectName(caption);
    box->setChecked(target);
    box->setToolTip(tip);
    // A check box spans both columns of its row because it has no separate caption.
    grid->addWidget(box, row, column, 1, 2);
    checks_.push_back({box, &target});
    return box;
}

QPushButton* SetupSheet::AddButton(QGridLayout* grid, int row, int column, const QString& caption,
                                   const QString& tip) {
    auto* button = new QPushButton(caption, grid->parentWidget());
    button->setObjectName(caption);
    button->setToolTip(tip);
    // Keeps this button from becoming the dialog's default, so Enter in a field is not taken as a
    // click on it.
    button->setAutoDefault(false);
    grid->addWidget(button, row, column, 1, 2);
    return button;
}

// Lays out the Scope Setup page as four side-by-side groups: telescope, mount, guiding and camera.
// Fields that later code reads or toggles are kept in members; the rest live only through their
// bindings.
QWidget* SetupSheet::BuildScopePage() {
    SetupData& d = model_.Data();
    SetupSessionValues& s = model_.Session();
    auto* page = new QWidget(this);
    auto* columns = new QHBoxLayout(page);
    const int P = kScopePage;

    QGridLayout* g = nullptr;
    QGroupBox* scope = Group(QStringLiteral("Telescope"), g, page);
    AddText(g, 0, 0, QStringLiteral("User Name"), d.UserName,
            QStringLiteral("Username, also used for output file names"));
    AddText(g, 1, 0, QStringLiteral("Scope Descrip."), d.ScopeDesc,
            QStringLiteral("Simple description of telescope"));
    AddText(g, 2, 0, QStringLiteral("Location"), d.Location, QStringLiteral("User location"));
    aperture_ = AddFloat(g, 3, 0, QStringLiteral("Aperture (mm)"), d.Aperture, FieldRange{1, 1000},
                         QStringLiteral("Aperture of guide or collimation scope in mm"), P, true);
    // No range here, so any float that parses is accepted.
    fNumber_ = AddFloat(g, 4, 0, QStringLiteral("Prime f/#"), d.FNum, std::nullopt,
                        QStringLiteral("Prime f/number"), P, true);
    barlow_ = AddFloat(g, 5, 0, QStringLiteral("Barlow/Red. Mag"), d.Barlow, FieldRange{0.1, 100},
                       QStringLiteral("Barlow or reducer magnification.  1 if no Barlow"), P, true);
    calFactor_ = AddFloat(
        g, 6, 0, QStringLiteral("Cal Factor"), d.CalFactor, std::nullopt,
        QStringLiteral("Calibration factor, set after calibrating mount.  User can override with "
                       "best estimate.  Should be near 1 if the focal length, declination, and "
                       "autoguide rates are correct"),
        P);
    calibratedFNumber_ = AddDerived(
        g, 7, 0, QStringLiteral("Calibrated f/#"),
        QStringLiteral("Calibrated actual f/number, including Barlow or reducer.  Should be close "
                       "to 1.0 if everything set properly and calibrated"));
    calibratedFocalLength_ = AddDerived(g, 8, 0, QStringLiteral("Calibrated f.l."),
                                        QStringLiteral("Calibrated actual focal length"));
    secObs_ = AddFloat(g, 9, 0, QStringLiteral("Sec. Obst. %"), d.SecObs, std::nullopt,
                       QStringLiteral("Secondary obstruction in percent.  0 for refractor, 30-40 "
                                      "for SCT.  This affects the calculated Airy pattern"),
                       P);
    auto* outputButton = AddButton(g, 10, 0, QStringLiteral("Log and Image Output Dir"),
                                   QStringLiteral("Output directory for logs and images.  "
                                                  "QVDebug.log always goes to DocumentsCorvale."));
    // The output folder has no binding. Only ChooseOutputDir changes it, and it writes the model
    // at once, so Cancel on the sheet does not undo a chosen folder.
    outputDir_ = new QLineEdit(QString::fromStdString(d.OutputDir), scope);
    outputDir_->setObjectName(QStringLiteral("OutputDir"));
    outputDir_->setReadOnly(true);
    g->addWidget(outputDir_, 11, 0, 1, 2);
    connect(outputButton, &QPushButton::clicked, this, &SetupSheet::ChooseOutputDir);
    // A stretch row below the last field keeps the fields packed at the top of the group.
    g->setRowStretch(12, 1);
    columns->addWidget(scope);

    QGroupBox* mount = Group(QStringLiteral("Mount"), g, page);
    // Kept so OpenPage can replace it with the mount's declination and lock it.
    declination_ = AddFloat(
        g, 0, 0, QStringLiteral("Declination"), d.Declination, FieldRange{-90, 90},
        QStringLiteral("Declination, used for calibration and guiding.  ASCOM sets this "
                       "automatically - otherwise user must enter.  Approximate value is ok"),
        P);
    AddFloat(g, 1, 0, QStringLiteral("RA Guide Rate"), d.RARate, FieldRange{0, 100},
             QStringLiteral("Autoguide rate in RA, as a fraction of sidereal.  0.5 means 50% "
                            "sideeral rate, or 7.5\"/s.  ASCOM sets this automatically - "
                            "otherwise user must enter correct value"),
             P);
    AddFloat(g, 2, 0, QStringLiteral("Dec Guide Rate"), d.DecRate, FieldRange{0, 100},
             QStringLiteral("Autoguide rate in declination, as a fraction of sidereal.  0.5 means "
                            "50% sideeral rate, or 7.5\"/s.  ASCOM sets this automatically - "
                            "otherwise user must enter correct value"),
             P);
    AddFloat(g, 3, 0, QStringLiteral("WAngleToXAxis"), d.Rotation, std::nullopt,
             QStringLiteral("Angle of the West direction relative to the X axis"), P);
    AddFloat(g, 4, 0, QStringLiteral("RA Aggression"), d.RAAgg, FieldRange{0.01, 10},
             QStringLiteral("User entered aggressiveness in RA.  Typical value is 0.7"), P);
    AddFloat(g, 5, 0, QStringLiteral("Dec Aggression"), d.DecAgg, FieldRange{0.01, 10},
             QStringLiteral("User entered aggressiveness in declination.  Typical value is 0.9"),
             P);
    AddFloat(g, 6, 0, QStringLiteral("DecLash + (\")"), d.DecLashPlus, FieldRange{0, 900},
             QStringLiteral("Software backlash correction in positive dec., in arc-seconds.  "
                            "Corvale will apply this on direction reversals"),
             P);
    AddFloat(g, 7, 0, QStringLiteral("DecLash - (\")"), d.DecLashMinus, FieldRange{0, 900},
             QStringLiteral("Software backlash correction in negative dec., in arc-seconds.  "
                            "Corvale will apply this on direction reversals"),
             P);
    AddFloat(g, 8, 0, QStringLiteral("Dec Reverse (\")"), d.DecReverse, FieldRange{0, 900},
             QStringLiteral("Maximum error before dec. reversal, arc-seconds, to reduce dec. "
                            "bouncing"),
             P);
    auto* nameLabel = new QLabel(QStringLiteral("ScopeName"), mount);
    // Display only; UpdateConnection refreshes it from the model after a connect.
    scopeName_ = new QLineEdit(QString::fromStdString(d.ASCOMScopeName), mount);
    scopeName_->setObjectName(QStringLiteral("ScopeName"));
    scopeName_->setReadOnly(true);
    scopeName_->setToolTip(QStringLiteral("Selected ASCOM scope name"));
    g->addWidget(nameLabel, 9, 0);
    g->addWidget(scopeName_, 9, 1);
    // The box starts unticked and disabled; UpdateConnection, called from OpenPage, shows the real
    // state.
    bool connectedShown = false;
    connected_ = new QCheckBox(QStringLiteral("Connected"), mount);
    connected_->setObjectName(QStringLiteral("Connected"));
    connected_->setChecked(connectedShown);
    connected_->setEnabled(false);
    g->addWidget(connected_, 10, 0);
    auto* chooser = AddButton(g, 11, 0, QStringLiteral("ASCOM Scope Chooser"),
                              QStringLiteral("ASCOM chooser - if you want to connect to an ASCOM "
                                             "mount"));
    connect(chooser, &QPushButton::clicked, this, &SetupSheet::ChooseScope);
    auto* disconnect = AddButton(g, 12, 0, QStringLiteral("Disconnect"), QString());
    connect(disconnect, &QPushButton::clicked, this, &SetupSheet::Disconnect);

    auto* manual = new QGroupBox(QStringLiteral("Manual Control"), mount);
    auto* jog = new QGridLayout(manual);
    // Places the buttons around the centre cell like a compass: N above, S below, E left and W
    // right, with the jog label in the middle.
    const struct {
        const char* caption;
        JogDirection direction;
        int row;
        int column;
    } jogs[] = {{"N", JogDirection::kNorth, 0, 1},
                {"E", JogDirection::kEast, 1, 0},
                {"W", JogDirection::kWest, 1, 2},
                {"S", JogDirection::kSouth, 2, 1}};
    for (const auto& j : jogs) {
        auto* button = new QPushButton(QString::fromLatin1(j.caption), manual);
        // Object names such as "Jog N" let each button be found by name.
        button->setObjectName(QStringLiteral("Jog ") + QString::fromLatin1(j.caption));
        button->setAutoDefault(false);
        button->setMaximumWidth(40);
        // Copied into each lambda because the jogs array ends with this function while the buttons
        // live on.
        const JogDirection direction = j.direction;
        connect(button, &QPushButton::clicked, this,
                [this, direction] { actions_.Jog(direction); });
        jog->addWidget(button, j.row, j.column);
    }
    auto* jogLabel = new QLabel(QStringLiteral("1 Sec\nJog"), manual);
    jogLabel->setAlignment(Qt::AlignCenter);
    jog->addWidget(jogLabel, 1, 1);
    g->addWidget(manual, 13, 0, 1, 2);
    g->setRowStretch(14, 1);
    columns->addWidget(mount);

    QGroupBox* flags = Group(QStringLiteral("Guiding"), g, page);
    // This group binds both setup data (d) and session values (s); both kinds are written on OK.
    AddCheck(g, 0, 0, QStringLiteral("Block EW Corr"), s.BlockEWCorr,
             QStringLiteral("Block all corrections in E/W"));
    AddCheck(g, 1, 0, QStringLiteral("Block N Corr"), d.BlockNCorr,
             QStringLiteral("Block N corrections"));
    AddCheck(g, 2, 0, QStringLiteral("Block S Corr"), d.BlockSCorr,
             QStringLiteral("Block S corrections"));
    AddCheck(g, 3, 0, QStringLiteral("ViewParity"), d.ViewParity,
             QStringLiteral("Camera view parity - i.e. E is CCW or CW from N.  This must be "
                            "correct for QuickCal to work.  If guiding after QuickCal does not "
                            "work, try reversing this"));
    nsReversed_ = AddCheck(g, 4, 0, QStringLiteral("NSReversed"), d.NSReversed,
                           QStringLiteral("Mount has reversed N/S guide directions - may change "
                                          "on meridian flip"));
    ewReversed_ = AddCheck(g, 5, 0, QStringLiteral("EWReversed"), d.EWReversed,
                           QStringLiteral("Mount has reversed E/W guide directions - may change "
                                          "on meridian flip"));
    // Its binding writes the session pier side. WriteFields compares that value before and after
    // writing to decide whether to report a change.
    westPierSide_ = AddCheck(g, 6, 0, QStringLiteral("WestPierSide"), s.WestPierSide,
                             QStringLiteral("OTA is on west side of Pier - set automatically by "
                                            "ASCOM or user can manually enter"));
    AddCheck(g, 7, 0, QStringLiteral("Rot180OnFlip"), s.Rot180OnFlip,
             QStringLiteral("Does guide camera rotate upside down on meridian flip"));
    AddCheck(g, 8, 0, QStringLiteral("NSRevOnFlip"), s.NSRevOnFlip,
             QStringLiteral("Do North/South guide directions reverse on meridian flip (separate "
                            "from rotation)"));
    AddCheck(g, 9, 0, QStringLiteral("EWRevOnFlip"), s.EWRevOnFlip,
             QStringLiteral("Do East/West guide directions reverse on meridian flip (separate "
                            "from rotation)"));
    meridFlip_ = AddButton(g, 10, 0, QStringLiteral("MeridFlip"),
                           QStringLiteral("Press this on meridian flip if ASCOM is not connected "
                                          "to detect pierside"));
    // A flip acts at once, not on OK; see MeridianFlip.
    connect(meridFlip_, &QPushButton::clicked, this, &SetupSheet::MeridianFlip);
    AddCheck(g, 11, 0, QStringLiteral("Occultation"), s.Occultation,
             QStringLiteral("Start special 'occultation' log of star with output for every "
                            "frame"));
    AddCheck(g, 12, 0, QStringLiteral("UpsideDown"), s.UpsideDown,
             QStringLiteral("Display image upside down"));
    // Hidden but still bound, so OK writes back the value it was loaded with.
    auto* indoorPe = AddCheck(g, 13, 0, QStringLiteral("Indoor PE"), s.IndoorPE, QString());
    indoorPe->hide();
    auto* usePrevCal = AddButton(g, 14, 0, QStringLiteral("Use Prev Cal"),
                                 QStringLiteral("Load the previous calibration saved with this "
                                                ".qv file"));
    // Disabled, hidden and connected to no slot.
    usePrevCal->setEnabled(false);
    usePrevCal->hide();
    auto* portLabel = new QLabel(QStringLiteral("Guiding Method"), flags);
    // The port box is hidden and has no binding. OpenPage only selects the entry for the stored
    // LPTPort or warns, and nothing here writes the port back.
    guidePort_ = new QComboBox(flags);
    guidePort_->setObjectName(QStringLiteral("Guiding Method"));
    guidePort_->setToolTip(QStringLiteral("Guide port: ASCOM, GPUSB, AstroGene COM port"));
    for (const std::string_view entry : kGuidePortEntries) {
        guidePort_->addItem(QString::fromLatin1(entry.data(), static_cast<int>(entry.size())));
    }
    g->addWidget(portLabel, 15, 0);
    g->addWidget(guidePort_, 15, 1);
    portLabel->hide();
    guidePort_->hide();
    g->setRowStretch(16, 1);
    columns->addWidget(flags);

    QGroupBox* camera = Group(QStringLiteral("Camera"), g, page);
    pixSize_ = AddFloat(g, 0, 0, QStringLiteral("Pixel Size (um)"), d.PixSize, FieldRange{0.1, 100},
                        QStringLiteral("Guide or collimation camera pixel size in microns (NOT "
                                       "the imaging camera), including any binning.  If 7.4 "
                                       "micron pixels binned x2, enter 14.8"),
                        P, true);
    pixelsPerArcSec_ = AddDerived(g, 1, 0, QStringLiteral("Pixels/Arc-Sec"),
                                  QStringLiteral("Calculated pixels per arc-second"));
    arcSecPerPixel_ = AddDerived(g, 2, 0, QStringLiteral("Arc-Sec/Pixel"),
                                 QStringLiteral("Calculated arc-seconds per pixel"));
    fieldWidth_ = AddDerived(g, 3, 0, QStringLiteral("Field Width (arc-min)"),
                             QStringLiteral("Field width in arc-minutes"));
    airyFwhm_ = AddDerived(g, 4, 0, QStringLiteral("Airy FWHM (arc-sec)"),
                           QStringLiteral("Width (Full-width at half-maximum) of Airy pattern for "
                                          "current wavelength (set on Extra page)"));
    cameraWidth_ = AddInt(g, 5, 0, QStringLiteral("CamWidth"), d.CameraWidth, FieldRange{-1, 10000},
                          QStringLiteral("Desired camera width.  Camera may override and give "
                                         "closest available"),
                          P);
    AddInt(g, 6, 0, QStringLiteral("CamHeight"), d.CameraHeight, FieldRange{-1, 10000},
           QStringLiteral("Desired camera height.  Camera may override and give closest "
                          "available"),
           P);
    // Its state at the moment OK is pressed decides whether exposure and gain are checked against
    // the camera's min and max.
    useSettings_ = AddCheck(g, 7, 0, QStringLiteral("Use Settings"), d.UseCameraSettings,
                            QStringLiteral("Force the exposure and gain settings to the camera"));
    // A separate sub-grid, placed into the camera group at row 8, so the value, min and max
    // columns line up.
    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel(QStringLiteral("Value"), camera), 0, 1);
    settings->addWidget(new QLabel(QStringLiteral("Min"), camera), 0, 2);
    settings->addWidget(new QLabel(QStringLiteral("Max"), camera), 0, 3);
    // Builds the read-only cells that show the session's camera min and max.
    const auto rangeField = [camera](int value, const QString& name) {
        auto* edit = new QLineEdit(QString::number(value), camera);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setMaximumWidth(60);
        return edit;
    };
    settings->addWidget(new QLabel(QStringLiteral("Exposure"), camera), 1, 0);
    exposure_ = new QLineEdit(QString::number(d.Exposure), camera);
    exposure_->setObjectName(QStringLiteral("Exposure"));
    exposure_->setMaximumWidth(60);
    exposure_->setToolTip(
        QStringLiteral("DirectShow camera exposure value (usually N -> 2^N "
                       "seconds - i.e. -3 is 1/8s)"));
    settings->addWidget(exposure_, 1, 1);
    settings->addWidget(rangeField(s.ExposureMin, QStringLiteral("Exposure Min")), 1, 2);
    settings->addWidget(rangeField(s.ExposureMax, QStringLiteral("Exposure Max")), 1, 3);
    settings->addWidget(new QLabel(QStringLiteral("Gain"), camera), 2, 0);
    gain_ = new QLineEdit(QString::number(d.Gain), camera);
    gain_->setObjectName(QStringLiteral("Gain"));
    gain_->setMaximumWidth(60);
    gain_->setToolTip(QStringLiteral("DirectShow gain value for the camera"));
    settings->addWidget(gain_, 2, 1);
    settings->addWidget(rangeField(s.GainMin, QStringLiteral("Gain Min")), 2, 2);
    settings->addWidget(rangeField(s.GainMax, QStringLiteral("Gain Max")), 2, 3);
    g->addLayout(settings, 8, 0, 1, 2);
    // Exposure and gain are built by hand to fit the value/min/max grid, so their bindings are
    // added directly and with no fixed range; CheckFields supplies a range when Use Settings is
    // ticked.
    numbers_.push_back({exposure_, QStringLiteral("Exposure"), nullptr, &d.Exposure, std::nullopt,
                        exposure_->text(), P});
    numbers_.push_back(
        {gain_, QStringLiteral("Gain"), nullptr, &d.Gain, std::nullopt, gain_->text(), P});
    AddCheck(g, 9, 0, QStringLiteral("Kill Hot Pixels"), d.KillHotPixels,
             QStringLiteral("Kill hot pixels.  Must have done Find Hot Pixels earlier.  Hot "
                            "pixels reloaded automatically"));
    auto* findHot = AddButton(g, 10, 0, QStringLiteral("Find Hot Pixels"),
                              QStringLiteral("Press button to find hot pixels.  Follow displayed "
                                             "directions"));
    connect(findHot, &QPushButton::clicked, this, &SetupSheet::FindHotPixels);
    g->setRowStretch(11, 1);
    columns->addWidget(camera);

    // textEdited fires only for user edits, so the setText calls in OpenPage do not trigger this;
    // OpenPage calls UpdateDerived itself.
    for (QLineEdit* live :
         {aperture_, fNumber_, barlow_, calFactor_, secObs_, pixSize_, cameraWidth_}) {
        connect(live, &QLineEdit::textEdited, this, &SetupSheet::UpdateDerived);
    }
    return page;
}

// Lays out the Extra page. The network and shift-rate groups are stacked on the left, followed by
// the guiding and image groups. The image group holds a hidden block of fields that are never
// written back.
QWidget* SetupSheet::BuildExtraPage() {
    SetupData& d = model_.Data();
    SetupSessionValues& s = model_.Session();
    auto* page = new QWidget(this);
    auto* columns = new QHBoxLayout(page);
    const int P = kExtraPage;

    QGridLayout* g = nullptr;
    QGroupBox* network = Group(QStringLiteral("Network"), g, page);
    AddCheck(g, 0, 0,
             QStringLiteral("Broadcast guide status over local network via UDP for Wendimar"),
             d.DoBroadcast,
             QStringLiteral("Enable UDP broadcast of guiding status.  MAKE SURE THIS IS ALLOWED "
                            "IN YOUR NETWORK!"));
    // Built by hand rather than with AddText, to give it a placeholder and a validator constructed
    // with false; its text binding is added just below.
    auto* mask = new QLineEdit(QString::fromStdString(d.BroadcastMask), network);
    mask->setObjectName(QStringLiteral("Broadcast Mask"));
    mask->setPlaceholderText(QStringLiteral("e.g. 192.168.1.255"));
    mask->setToolTip(QStringLiteral("Network mask for UDP broadcast"));
    mask->setValidator(new SetupTextValidator(false, mask));
    g->addWidget(new QLabel(QStringLiteral("Broadcast Mask"), network), 1, 0);
    g->addWidget(mask, 1, 1);
    texts_.push_back({mask, &d.BroadcastMask});
    // Ports from 1000 to 9999 are accepted; the placeholder is only a hint, not a value.
    QLineEdit* port =
        AddInt(g, 2, 0, QStringLiteral("Broadcast Port"), d.BroadcastPort, FieldRange{1000, 9999},
               QStringLiteral("Network port for UDP broadcast"), P);
    port->setPlaceholderText(QStringLiteral("e.g. 1277"));
    g->setRowStretch(3, 1);

    QGroupBox* shift = Group(QStringLiteral("Shift Rate (Comets, etc.)"), g, page);
    // Shift rates are session values, so they are bound to s rather than d.
    AddFloat(g, 0, 0, QStringLiteral("East \"/hr"), s.ShiftRateEast, FieldRange{-30000, 30000},
             QStringLiteral("User supplied shift rate in RA (\" of RA per hour), for slow "
                            "tracking of comets relative to a guide star"),
             P);
    AddFloat(g, 1, 0, QStringLiteral("North \"/hr"), s.ShiftRateNorth, FieldRange{-30000, 30000},
             QStringLiteral("Shift rate in N/S"), P);

    auto* left = new QVBoxLayout;
    left->addWidget(network);
    left->addWidget(shift);
    left->addStretch(1);
    columns->addLayout(left);

    QGroupBox* guiding = Group(QStringLiteral("Guiding"), g, page);
    AddCheck(g, 0, 0, QStringLiteral("Negative Image (e.g. guide on sunspot)"), s.NegativeImage,
             QStringLiteral("Convert video to negative so you can guide on dark spots - e.g. "
                            "sunspots or dark lunar features."));
    AddFloat(g, 1, 0, QStringLiteral("DitherRadius (\")"), d.DitherRadius, std::nullopt,
             QStringLiteral("Maximum radius for dither motion, in arc-seconds"), P);
    AddFloat(g, 2, 0, QStringLiteral("MinMove (ms)"), d.MinMove, FieldRange{0, 10000},
             QStringLiteral("Min guide move, in milliseconds - must be less than maxmove"), P);
    AddFloat(g, 3, 0, QStringLiteral("MaxMove (ms)"), d.MaxMove, FieldRange{0, 100000},
             QStringLiteral("Max guide move, in milliseconds - must be greater than minmove"), P);
    AddFloat(g, 4, 0, QStringLiteral("Rotator Angle"), d.RotatorAngle, std::nullopt,
             QStringLiteral("Rotator angle"), P);
    AddCheck(g, 5, 0, QStringLiteral("Reverse Rotator Calibration"), d.ReverseRotator,
             QStringLiteral("Reverse sense of rotator angle for calibration"));
    AddCheck(g, 6, 0, QStringLiteral("Remote Guide -> GuideXY"), d.RemoteGuideMeansXY,
             QStringLiteral("Remote Guide commands from other app will keep guide target near "
                            "original x, y location"));
    AddCheck(g, 7, 0, QStringLiteral("Dither RA Only"), d.DitherRA,
             QStringLiteral("Dither in RA only (not recommended)"));
    AddCheck(g, 8, 0, QStringLiteral("Verbose Logging"), s.VerboseLogging, QString());
    g->setRowStretch(9, 1);
    columns->addWidget(guiding);

    QGroupBox* image = Group(QStringLiteral("Image"), g, page);
    AddFloat(g, 0, 0, QStringLiteral("Hot Pixel Sigma Reject"), d.HotPixelNSigma,
             FieldRange{0.5, 50},
             QStringLiteral("N Sigma rejection for hot pixels.  Higher will find fewer hot "
                            "pixels"),
             P);
    hotPixelsFound_ = AddDerived(g, 1, 0, QStringLiteral("N Hot Pixels Found"),
                                 QStringLiteral("N Hot pixels found or loaded from file"));
    wavelength_ =
        AddFloat(g, 2, 0, QStringLiteral("Wavelength (nm)"), s.Wavelength, FieldRange{100, 10000},
                 QStringLiteral("Wavelength of light.  Sets size of diffraction pattern "
                                "when using filter"),
                 P);
    // The wavelength lives on this page but feeds the Airy FWHM on the Scope page, so editing it
    // recomputes the derived fields too.
    connect(wavelength_, &QLineEdit::textEdited, this, &SetupSheet::UpdateDerived);

    // Present but never shown: their values stay as loaded.
    auto* hidden = new QWidget(image);
    auto* h = new QGridLayout(hidden);
    // This check box has no binding, so its state is never written back.
    auto* ignoreSat = new QCheckBox(QStringLiteral("Ignore saturated stars"), hidden);
    ignoreSat->setChecked(d.IgnoreSatStars);
    ignoreSat->setToolTip(
        QStringLiteral("Ignore and don't select stars that look saturated.  "
                       "Should Lock on guide stars in case they do saturate "
                       "while guiding"));
    h->addWidget(ignoreSat, 0, 0);
    auto* corva =
        new QGroupBox(QStringLiteral("CorvaGuiding (advanced - not recommended)"), hidden);
    auto* cg = new QGridLayout(corva);
    // The Add helpers push onto numbers_, so this count marks where the next four bindings start.
    const int before = static_cast<int>(numbers_.size());
    AddFloat(cg, 0, 0, QStringLiteral("CorvaPeriod (sec)"), d.CorvaPeriod, FieldRange{-1, 10000},
             QStringLiteral("Period (seconds) of the drive error to be removed by pro-active "
                            "CorvaGuiding"),
             P);
    AddFloat(cg, 1, 0, QStringLiteral("CorvaAggression"), d.CorvaAggression, FieldRange{-100, 100},
             QStringLiteral("Aggressiveness of the Corvale corrections.  Typically 0.7 or so."), P);
    AddFloat(cg, 2, 0, QStringLiteral("CorvaLeadTime (sec)"), d.InputLag, FieldRange{-1000, 1000},
             QStringLiteral("Time lag for Corvale corrections"), P);
    AddFloat(cg, 3, 0, QStringLiteral("PulsePollTime"), d.PulsePollTime, FieldRange{0, 1000},
             QStringLiteral("Poll time in milliseconds when waiting to pulseguide"), P);
    // The four bindings move from numbers_ into hidden_. CheckFields and WriteFields walk numbers_
    // only, so they neither check nor write these fields.
    hidden_.assign(numbers_.begin() + before, numbers_.end());
    numbers_.resize(static_cast<std::size_t>(before));
    auto* reset = new QPushButton(QStringLiteral("Reset"), corva);
    reset->setToolTip(QStringLiteral("Reset the Corvale phase and amplitude values"));
    // Only sets a flag; the runner asks for the reset after the sheet is accepted.
    connect(reset, &QPushButton::clicked, this, [this] { periodicReset_ = true; });
    cg->addWidget(reset, 4, 0);
    h->addWidget(corva, 1, 0);
    hidden->hide();
    g->addWidget(hidden, 3, 0, 1, 2);
    g->setRowStretch(4, 1);
    columns->addWidget(image);
    return page;
}

// Brings the built widgets in line with the current state. It sets the working directory, the
// mount's declination and pier side where the mount gives them, the guide port entry, the
// connection controls, the hot-pixel count and the derived values.
void SetupSheet::OpenPage() {
    const SetupData& d = model_.Data();
    // The move to the output folder is logged only when Change returns true; the resulting folder
    // is logged either way.
    if (workingDirectory_.Change(d.OutputDir)) {
        log_.Write("changed currentdir to outputdir " + d.OutputDir);
    }
    log_.Write("scopesetup initdlg currentdir is now " + workingDirectory_.Current());

    if (actions_.MountConnected()) {
        const std::optional<double> declination = actions_.MountDeclination();
        // A declination of 0 counts as none and leaves the field editable. A mount value replaces
        // the text but not the binding's initial text, so OK writes it to the model as a change
        // unless it matches the loaded text.
        if (declination && *declination != 0.0) {
            declination_->setText(FloatText(*declination));
            declination_->setReadOnly(true);
        }
    }
    const std::optional<int> port = GuidePortEntryFor(d.LPTPort);
    if (port) {
        guidePort_->setCurrentIndex(*port);
    } else {
        // Index -1 leaves the box with no entry selected before the warning is shown.
        guidePort_->setCurrentIndex(-1);
        prompt_.Show(PromptKind::kWarning, kGuidePortNotRecognized);
    }
    UpdateConnection();
    // A mount that reports its side overrides the box. Because the box is bound, OK then writes
    // that side and reports the change if it differs from the session value.
    if (const std::optional<bool> west = actions_.MountWestPierSide()) {
        westPierSide_->setChecked(*west);
    }
    // The count is asked of the actions each time the sheet opens; it is shown only, not bound.
    hotPixelsFound_->setText(QString::number(actions_.HotPixelCount()));
    UpdateDerived();
}

// Ticks Connected from the mount's state. The flip and reversal controls are enabled only when the
// user must set them: with no mount, or with one that cannot report its position.
void SetupSheet::UpdateConnection() {
    const bool connected = actions_.MountConnected();
    connected_->setChecked(connected);
    const bool editable = !connected || actions_.MountCannotReportPosition();
    for (QWidget* widget :
         {static_cast<QWidget*>(meridFlip_), static_cast<QWidget*>(westPierSide_),
          static_cast<QWidget*>(ewReversed_), static_cast<QWidget*>(nsReversed_)}) {
        widget->setEnabled(editable);
    }
    // The name shown comes from the model, so ChooseScope writes it there before calling this.
    scopeName_->setText(QString::fromStdString(model_.Data().ASCOMScopeName));
}

// Recomputes the six derived fields from the current field texts without touching the model; the
// inputs are parsed into a copy of the data.
void SetupSheet::UpdateDerived() {
    SetupData draft = model_.Data();
    const struct {
        QLineEdit* edit;
        float* target;
    } inputs[] = {{aperture_, &draft.Aperture}, {fNumber_, &draft.FNum},
                  {barlow_, &draft.Barlow},     {calFactor_, &draft.CalFactor},
                  {secObs_, &draft.SecObs},     {pixSize_, &draft.PixSize}};
    bool readable = true;
    for (const auto& input : inputs) {
        // Each parsed value overwrites the draft's copy; the model itself is only read.
        const std::optional<float> value = ParseFloatField(Utf8(input.edit->text()));
        readable = readable && value.has_value();
        if (value) {
            *input.target = *value;
        }
    }
    const std::optional<int> width = ParseIntField(Utf8(cameraWidth_->text()));
    const std::optional<float> wavelength = ParseFloatField(Utf8(wavelength_->text()));
    // outputs and values below are paired by index, so both must stay in the same order.
    QLineEdit* outputs[] = {calibratedFNumber_, calibratedFocalLength_,
                            pixelsPerArcSec_,   arcSecPerPixel_,
                            fieldWidth_,        airyFwhm_};
    // Any unreadable input clears all six outputs, for example "abc" in Aperture or an empty
    // wavelength.
    if (!readable || !width || !wavelength) {
        for (QLineEdit* output : outputs) {
            output->clear();
        }
        return;
    }
    // The camera width goes into the draft only once it is known to be good; the wavelength is a
    // session value and is passed separately.
    draft.CameraWidth = *width;
    const DerivedValues derived = ComputeDerivedValues(draft, *wavelength);
    const double values[] = {derived.CalibratedFNumber, derived.CalibratedFocalLength,
                             derived.PixelsPerArcSec,   derived.ArcSecPerPixel,
                             derived.FieldWidthArcMin,  derived.AiryFwhm};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        outputs[i]->setText(FloatText(values[i]));
    }
}

// Shows the refused field: it switches to the field's page, focuses it and selects its text so
// that typing replaces it, then warns.
void SetupSheet::Refuse(const NumberBinding& binding, const std::string& message) {
    pages_->setCurrentIndex(binding.page);
    binding.edit->setFocus();
    binding.edit->selectAll();
    prompt_.Show(PromptKind::kWarning, message);
}

// Checks the numeric bindings in creation order and stops at the first bad one, so only one
// warning appears. A float that fails to parse gets the generic out-of-range text; an int gets a
// whole-number message.
bool SetupSheet::CheckFields() {
    for (const NumberBinding& b : numbers_) {
        const std::string text = Utf8(b.edit->text());
        double value = 0;
        if (b.floatTarget != nullptr) {
            const std::optional<float> parsed = ParseFloatField(text);
            if (!parsed) {
                Refuse(b, std::string(kValueOutOfRange));
                return false;
            }
            value = *parsed;
        } else {
            const std::optional<int> parsed = ParseIntField(text);
            if (!parsed) {
                Refuse(b, Utf8(b.label) + ": please enter a whole number.");
                return false;
            }
            value = *parsed;
        }
        // range is a copy, so the substitution below affects this check only.
        std::optional<FieldRange> range = b.range;
        const SetupSessionValues& s = model_.Session();
        // With Use Settings ticked, the session's camera limits replace any fixed range. For
        // example, gain limits of 0 and 100 refuse 150 with "Gain: please enter a value from 0 to
        // 100."
        if (useSettings_->isChecked() && b.edit == exposure_) {
            range =
                FieldRange{static_cast<double>(s.ExposureMin), static_cast<double>(s.ExposureMax)};
        } else if (useSettings_->isChecked() && b.edit == gain_) {
            range = FieldRange{static_cast<double>(s.GainMin), static_cast<double>(s.GainMax)};
        }
        // A binding with no range passes once it parses.
        if (range && !range->Contains(value)) {
            Refuse(b, RangeMessage(Utf8(b.label), *range));
            return false;
        }
    }
    return true;
}

// Must follow a successful CheckFields: the parse results below are used without a test, which
// holds only for texts that CheckFields accepted.
void SetupSheet::WriteFields() {
    // Only what the user changed: a value that went through its three-decimal text untouched
    // keeps every digit it had.
    for (const NumberBinding& b : numbers_) {
        // For example, an aperture of 80.1234 shows as "80.123"; left alone it stays 80.1234, but
        // retyped as "80.123" it becomes 80.123.
        if (b.edit->text() == b.initial) {
            continue;
        }
        const std::string text = Utf8(b.edit->text());
        if (b.floatTarget != nullptr) {
            *b.floatTarget = *ParseFloatField(text);
        } else {
            *b.intTarget = *ParseIntField(text);
        }
    }
    // Text and check bindings carry no initial value and are always written.
    for (const TextBinding& t : texts_) {
        *t.target = Utf8(t.edit->text());
    }
    // Read before the check bindings run, because one of them writes WestPierSide.
    const bool westBefore = model_.Session().WestPierSide;
    for (const CheckBinding& c : checks_) {
        *c.target = c.box->isChecked();
    }
    // Reported once, only when the check binding actually changed the session value, after all
    // bindings are written.
    if (model_.Session().WestPierSide != westBefore) {
        actions_.PierSideChanged(model_.Session().WestPierSide);
    }
}

// Stays open when a field is refused. Otherwise it writes the fields, recomputes the model's
// derived values and closes with Accepted.
void SetupSheet::accept() {
    if (!CheckFields()) {
        return;
    }
    WriteFields();
    model_.Calculate();
    QDialog::accept();
}

// FindDrivers runs before the chooser opens. A successful connect stores the name and sets
// ConnectToASCOM at once, whether the sheet later ends with OK or Cancel; a failed connect leaves
// the model as it was. The controls are refreshed either way.
void SetupSheet::ChooseScope() {
    MountChooserDialog chooser(actions_.FindDrivers(), model_.Data().ASCOMScopeName, prompt_, this);
    // A cancelled chooser changes nothing, not even the connection display.
    if (chooser.exec() != QDialog::Accepted) {
        return;
    }
    if (const std::optional<std::string> name = actions_.ConnectMount(chooser.Address())) {
        model_.Data().ASCOMScopeName = *name;
        model_.Data().ConnectToASCOM = true;
    }
    UpdateConnection();
}

// Clears ConnectToASCOM even when no mount was connected. The last line forces the box off after
// UpdateConnection, whatever MountConnected reported.
void SetupSheet::Disconnect() {
    if (actions_.MountConnected()) {
        actions_.DisconnectMount();
    }
    model_.Data().ConnectToASCOM = false;
    UpdateConnection();
    connected_->setChecked(false);
}

// Flips the session pier side and reports it at once, then sets the checkbox to match. On OK its
// binding writes the same value, so WriteFields sees no change to report again.
void SetupSheet::MeridianFlip() {
    SetupSessionValues& s = model_.Session();
    s.WestPierSide = !s.WestPierSide;
    actions_.PierSideChanged(s.WestPierSide);
    westPierSide_->setChecked(s.WestPierSide);
}

// A chosen folder whose UTF-8 path is longer than kSetupTextMax bytes is refused with a warning
// and changes nothing. Otherwise the model, the shown path and the working directory all change at
// once.
void SetupSheet::ChooseOutputDir() {
    const std::optional<std::string> folder = actions_.ChooseFolder(model_.Data().OutputDir);
    if (!folder) {
        return;
    }
    if (!FitsSetupText(*folder)) {
        prompt_.Show(PromptKind::kWarning,
                     "The folder \"" + *folder + "\" has a path longer than " +
                         std::to_string(kSetupTextMax) +
                         " characters, more than the setup file holds.  Please choose a folder "
                         "with a shorter path.");
        return;
    }
    model_.Data().OutputDir = *folder;
    outputDir_->setText(QString::fromStdString(*folder));
    workingDirectory_.Change(*folder);
}

// Only tells the user what to do and flags the request; the runner starts the search after OK.
void SetupSheet::FindHotPixels() {
    prompt_.Show(PromptKind::kInformation,
                 "Please cover the lens so the camera sees darkness, then click OK on the Setup "
                 "Dialog - at which point the hot pixels will be found and removed.");
    findHotPixels_ = true;
}

// Returns a function that runs one sheet per call. It captures actions, prompt, log and working
// directory by reference, so they must outlive it; requests is moved in. The result is false on
// Cancel, and a flagged request runs only after OK and only when its callback is set.
std::function<bool(SetupModel&)> SetupSheetRunner(SetupSheetActions& actions, Prompt& prompt,
                                                  LogSink& log, WorkingDirectory& workingDirectory,
                                                  QWidget* parent, SetupSheetRequests requests) {
    return [&actions, &prompt, &log, &workingDirectory, parent,
            requests = std::move(requests)](SetupModel& model) {
        // A new sheet on each call, so its bindings always start from the model's current values.
        SetupSheet sheet(model, actions, prompt, log, workingDirectory, parent);
        if (sheet.exec() != QDialog::Accepted) {
            return false;
        }
        if (sheet.FindHotPixelsRequested() && requests.findHotPixels) {
            requests.findHotPixels();
        }
        if (sheet.PeriodicResetRequested() && requests.periodicReset) {
            requests.periodicReset();
        }
        return true;
    };
}

}  // namespace corvale::dialogs
