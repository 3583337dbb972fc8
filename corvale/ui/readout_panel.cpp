/*
 * Builds the read-out panel and fills it from each session tick. The constructor makes one
 * read-only edit per value and lays them out two per row as label/edit column pairs. It puts the
 * three rmsd edits in a "Guide Error" group spanning four columns and adds the ResetDrift and
 * Flexure buttons, whose clicks are re-emitted as the panel's own signals. ShowTick writes only
 * the groups whose optional parts are present, so an absent group keeps the last values shown.
 * ShowDiffractionFwhm fills the one edit the tick leaves alone.
 */
#include "corvale/ui/readout_panel.h"

#include <QGridLayout>
#include <QGroupBox>

#include "corvale/ui/widget_helpers.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

// The format is a C conversion with a fixed field width and number of decimals, so the read-outs
// keep their width from tick to tick.
void ShowValue(QLineEdit* edit, const char* format, double value) {
    edit->setText(QString::fromStdString(FormatC(format, value)));
}

}  // namespace

ReadoutPanel::ReadoutPanel(QWidget* parent) : QWidget(parent) {
    // Object names are set on the panel and every child so that findChild below, and any code
    // outside, can reach widgets by name.
    setObjectName(QStringLiteral("readoutPanel"));
    x_ = MakeReadOnlyEdit(QStringLiteral("xEdit"), this);
    y_ = MakeReadOnlyEdit(QStringLiteral("yEdit"), this);
    east_ = MakeReadOnlyEdit(
        QStringLiteral("eastEdit"), this,
        QStringLiteral("E/W coordinate of the star relative to center of the screen"));
    north_ = MakeReadOnlyEdit(
        QStringLiteral("northEdit"), this,
        QStringLiteral("N/S coordinate of the star relative to center of the screen"));
    raDrift_ = MakeReadOnlyEdit(QStringLiteral("raDriftEdit"), this,
                                QStringLiteral("Measured drift rate of star in RA (E-W), can reset "
                                               "with ResetDrift button below"));
    decDrift_ = MakeReadOnlyEdit(QStringLiteral("decDriftEdit"), this,
                                 QStringLiteral("Measured drift rate of star in declination (N-S), "
                                                "can reset with ResetDrift button below"));
    diffraction_ = MakeReadOnlyEdit(
        QStringLiteral("diffracFwhmEdit"), this,
        QStringLiteral("Theoretical width (full-width-at-half-max) of the star in arc-seconds.  "
                       "Must have scope, camera, and calibration values correct"));
    aligned_ = MakeReadOnlyEdit(
        QStringLiteral("alignedFwhmEdit"), this,
        QStringLiteral("Measured fwhm (arc-seconds) of the star after aligning and stacking - "
                       "typically much smaller than \"seeing\""));
    rmsd_ = MakeReadOnlyEdit(QStringLiteral("rmsdEdit"), this,
                             QStringLiteral("Recent total rmsd of guide errors"));
    ewRmsd_ = MakeReadOnlyEdit(QStringLiteral("ewRmsdEdit"), this);
    nsRmsd_ = MakeReadOnlyEdit(QStringLiteral("nsRmsdEdit"), this);
    dEW_ = MakeReadOnlyEdit(QStringLiteral("dEWEdit"), this,
                            QStringLiteral("Change in E/W position of the star"));
    dNS_ = MakeReadOnlyEdit(QStringLiteral("dNSEdit"), this,
                            QStringLiteral("Change in N/S position of the star"));
    distance_ = MakeReadOnlyEdit(QStringLiteral("distanceEdit"), this,
                                 QStringLiteral("Distance the star has moved across the screen"));
    rate_ = MakeReadOnlyEdit(QStringLiteral("rateEdit"), this,
                             QStringLiteral("Rate at which star is moving across the screen"));
    driftPA_ = MakeReadOnlyEdit(QStringLiteral("driftPAEdit"), this,
                                QStringLiteral("Angle of star drift across the screen"));
    // The drift angle edit is still created, laid out and written by ShowTick; only its visibility
    // is off, together with its label below.
    driftPA_->setVisible(false);
    seeing_ = MakeReadOnlyEdit(
        QStringLiteral("seeingEdit"), this,
        QStringLiteral("Measured fwhm of the star in 2 sec of video *without* aligning and "
                       "stacking.  Can be used as a guide for seeing."));

    // The layout is parented to the panel, so it and every widget added to it are owned by the
    // panel.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    // The lambda captures row by reference, so each ++row moves the next two pairs down one row.
    int row = 0;
    // Column selects a label/edit pair: column 1 puts the label in grid column 2 and the edit in
    // grid column 3.
    const auto add = [&](const QString& caption, const QString& labelName, QLineEdit* edit,
                         int column) {
        grid->addWidget(MakeLabel(caption, labelName, this), row, column * 2);
        grid->addWidget(edit, row, column * 2 + 1);
    };
    add(QStringLiteral("x"), QStringLiteral("xLabel"), x_, 0);
    add(QStringLiteral("y"), QStringLiteral("yLabel"), y_, 1);
    ++row;
    add(QStringLiteral("East \""), QStringLiteral("eastLabel"), east_, 0);
    add(QStringLiteral("North \""), QStringLiteral("northLabel"), north_, 1);
    ++row;
    add(QStringLiteral("dEW"), QStringLiteral("dEWLabel"), dEW_, 0);
    add(QStringLiteral("dNS"), QStringLiteral("dNSLabel"), dNS_, 1);
    ++row;
    add(QStringLiteral("Distance \""), QStringLiteral("distanceLabel"), distance_, 0);
    add(QStringLiteral("Rate (\"/m)"), QStringLiteral("rateLabel"), rate_, 1);
    ++row;
    add(QStringLiteral("RA Drift \"/m"), QStringLiteral("raDriftLabel"), raDrift_, 0);
    add(QStringLiteral("Dec Drift \"/m"), QStringLiteral("decDriftLabel"), decDrift_, 1);
    ++row;
    add(QStringLiteral("Drift PA"), QStringLiteral("driftPALabel"), driftPA_, 0);
    add(QStringLiteral("2sec Seeing SFWHM\""), QStringLiteral("seeingLabel"), seeing_, 1);
    ++row;
    add(QStringLiteral("Diffrac FWHM \""), QStringLiteral("diffracFwhmLabel"), diffraction_, 0);
    add(QStringLiteral("Aligned AFWHM \""), QStringLiteral("alignedFwhmLabel"), aligned_, 1);
    ++row;
    // The label is looked up by the name given to it through MakeLabel in add above, so the two
    // names must stay in step.
    findChild<QLabel*>(QStringLiteral("driftPALabel"))->setVisible(false);

    // The group is parented to the panel; its own grid lays out the three rmsd labels and edits on
    // one row across six columns.
    auto* errors = new QGroupBox(QStringLiteral("Guide Error"), this);
    errors->setObjectName(QStringLiteral("guideErrorGroup"));
    auto* errorGrid = new QGridLayout(errors);
    errorGrid->setVerticalSpacing(2);
    errorGrid->addWidget(MakeLabel(QStringLiteral("rmsd"), QStringLiteral("rmsdLabel"), errors), 0,
                         0);
    errorGrid->addWidget(rmsd_, 0, 1);
    errorGrid->addWidget(MakeLabel(QStringLiteral("EWrmsd"), QStringLiteral("ewRmsdLabel"), errors),
                         0, 2);
    errorGrid->addWidget(ewRmsd_, 0, 3);
    errorGrid->addWidget(MakeLabel(QStringLiteral("NSrmsd"), QStringLiteral("nsRmsdLabel"), errors),
                         0, 4);
    errorGrid->addWidget(nsRmsd_, 0, 5);
    // After the seven rows above, row is 7: the group goes there, spanning grid columns 0 to 3,
    // and row moves on to 8 for the buttons.
    grid->addWidget(errors, row++, 0, 1, 4);

    auto* resetDrift = MakeButton(QStringLiteral("ResetDrift"), QStringLiteral("resetDriftButton"),
                                  this, QStringLiteral("Reset the star drift values"));
    auto* flexure = MakeButton(QStringLiteral("Flexure"), QStringLiteral("flexureButton"), this);
    // The flexure check box is created and placed but hidden; nothing here reads or sets its
    // state.
    auto* flexureState = MakeCheck(QStringLiteral("Flexure"), QStringLiteral("flexureCheck"), this);
    flexureState->setVisible(false);
    // ResetDrift spans the first label/edit pair's two columns; the Flexure button and the hidden
    // check box fill the second pair.
    grid->addWidget(resetDrift, row, 0, 1, 2);
    grid->addWidget(flexure, row, 2);
    grid->addWidget(flexureState, row, 3);
    // Connecting a click straight to the panel's signal re-emits it, so users of the panel need no
    // access to the buttons.
    connect(resetDrift, &QPushButton::clicked, this, &ReadoutPanel::resetDriftClicked);
    connect(flexure, &QPushButton::clicked, this, &ReadoutPanel::flexureClicked);
}

// Position, aligned FWHM and seeing are written on every tick; positions, guide error and drift
// are written only when the tick carries them.
void ReadoutPanel::ShowTick(const TickReadout& readout) {
    ShowValue(x_, "%6.2f", readout.x);
    ShowValue(y_, "%6.2f", readout.yShown);
    ShowValue(aligned_, "%8.3f", readout.fwhm);
    ShowValue(seeing_, "%8.3f", readout.seeing);
    if (readout.positions) {
        ShowValue(east_, "%8.2f", readout.positions->eastPos);
        ShowValue(north_, "%8.2f", readout.positions->northPos);
        ShowValue(dEW_, "%8.2f", readout.positions->deltaEast);
        ShowValue(dNS_, "%8.2f", readout.positions->deltaNorth);
        ShowValue(distance_, "%8.2f", readout.positions->distance);
    }
    if (readout.guideError) {
        ShowValue(rmsd_, "%8.3f", readout.guideError->rmsd);
        ShowValue(ewRmsd_, "%8.3f", readout.guideError->ewRmsd);
        ShowValue(nsRmsd_, "%8.3f", readout.guideError->nsRmsd);
    }
    if (readout.drift) {
        ShowValue(raDrift_, "%8.3f", readout.drift->raDrift);
        ShowValue(decDrift_, "%8.3f", readout.drift->decDrift);
        // Rate and angle are optional even inside a present drift group, so each keeps its old
        // text when missing.
        if (readout.drift->rate) {
            ShowValue(rate_, "%8.3f", *readout.drift->rate);
        }
        if (readout.drift->angleDeg) {
            ShowValue(driftPA_, "%8.3f", *readout.drift->angleDeg);
        }
    }
}

void ReadoutPanel::ShowDiffractionFwhm(double arcsec) {
    ShowValue(diffraction_, "%8.3f", arcsec);
}

}  // namespace corvale
