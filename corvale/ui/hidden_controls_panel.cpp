/*
 * Builds a row of controls that starts hidden: check boxes, four radio groups made by one local
 * lambda from Choice tables, and a Dithering group, each wired to a panel signal. A radio button
 * emits its Choice's value, not its position. A group can therefore list buttons in display order
 * while sending other numbers: Gamma lists 1/2, 1, 2 but sends 1, 0, 2.
 */
#include "corvale/ui/hidden_controls_panel.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

#include "corvale/ui/widget_helpers.h"

namespace corvale {

namespace {

// One radio button: caption, object name, the value its click emits, and a tooltip, or nullptr for
// none.
struct Choice {
    const char* caption;
    const char* name;
    int value;
    const char* tip;
};

}  // namespace

HiddenControlsPanel::HiddenControlsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hiddenControls"));
    auto* layout = new QHBoxLayout(this);
    auto* simulate = MakeCheck(
        QStringLiteral("Simulate"), QStringLiteral("simulateCheck"), this,
        QStringLiteral("Show simulated star using current parameters.  Smaller than many expect!"));
    auto* integrate =
        MakeCheck(QStringLiteral("Integrate"), QStringLiteral("integrateCheck"), this);
    layout->addWidget(simulate);
    layout->addWidget(integrate);
    connect(simulate, &QCheckBox::clicked, this, &HiddenControlsPanel::simulateClicked);
    connect(integrate, &QCheckBox::clicked, this, &HiddenControlsPanel::integrateClicked);

    // Takes a pointer to one of the int signals, which every button of the group emits through.
    // checked names the caption to start checked, compared as text; a caption absent from the list
    // leaves no button checked.
    const auto group = [&](const QString& title, std::initializer_list<Choice> choices,
                           void (HiddenControlsPanel::*signal)(int), const char* checked) {
        auto* box = new QGroupBox(title, this);
        auto* boxLayout = new QHBoxLayout(box);
        // A QButtonGroup is exclusive by default, so one click unchecks the group's other buttons;
        // parenting it to the box ties its lifetime to the box.
        auto* buttons = new QButtonGroup(box);
        for (const Choice& choice : choices) {
            auto* radio = new QRadioButton(QString::fromUtf8(choice.caption), box);
            radio->setObjectName(QString::fromUtf8(choice.name));
            if (choice.tip != nullptr) {
                radio->setToolTip(QString::fromUtf8(choice.tip));
            }
            radio->setChecked(QString::fromUtf8(choice.caption) == QString::fromUtf8(checked));
            buttons->addButton(radio);
            boxLayout->addWidget(radio);
            // The value is copied into the lambda because the Choice lives in an initializer_list
            // whose array ends with the group call.
            const int value = choice.value;
            connect(radio, &QRadioButton::clicked, this,
                    [this, signal, value] { emit(this->*signal)(value); });
        }
        layout->addWidget(box);
    };
    // BlGrRed starts checked, yet no colourMapChosen is sent for it, since setChecked does not
    // emit clicked.
    group(
        QStringLiteral("Color"),
        {{"Gray", "grayRadio", 0, "Guidestar zoom color"}, {"BlGrRed", "blGrRedRadio", 1, nullptr}},
        &HiddenControlsPanel::colourMapChosen, "BlGrRed");
    group(QStringLiteral("IsoLines"),
          {{"None", "isoNoneRadio", 0, "Simple isolines in Guidestar image"},
           {"5", "isoFiveRadio", 1, nullptr}},
          &HiddenControlsPanel::isoLinesChosen, "None");
    group(QStringLiteral("Gamma"),
          {{"1/2", "gammaHalfRadio", 1, nullptr},
           {"1", "gammaOneRadio", 0, "Gamma control for Guidestar image"},
           {"2", "gammaTwoRadio", 2, nullptr}},
          &HiddenControlsPanel::gammaChosen, "1");
    group(QStringLiteral("Star Stacking"),
          {{"Centroid", "centroidRadio", 0,
            "Simple center of gravity centroid calculation.  Not recommended"},
           {"Peak", "peakRadio", 1, "Peak-based centroid calculation. Recommended"},
           {"Point", "pointRadio", 2,
            "Central peak based centroid calculation.  For star with well-defined central peak "
            "and extended noisy background"}},
          &HiddenControlsPanel::stackModeChosen, "Peak");

    auto* lpDiff = MakeCheck(QStringLiteral("LPDiff"), QStringLiteral("lpDiffCheck"), this);
    auto* drizzle = MakeCheck(QStringLiteral("Drizzle"), QStringLiteral("drizzleCheck"), this);
    layout->addWidget(lpDiff);
    layout->addWidget(drizzle);
    connect(lpDiff, &QCheckBox::clicked, this, &HiddenControlsPanel::lpDiffClicked);
    connect(drizzle, &QCheckBox::clicked, this, &HiddenControlsPanel::drizzleClicked);

    auto* dithering = new QGroupBox(QStringLiteral("Dithering"), this);
    auto* ditherLayout = new QHBoxLayout(dithering);
    auto* reset =
        MakeButton(QStringLiteral("Reset"), QStringLiteral("ditherResetButton"), dithering);
    auto* timeDither =
        MakeCheck(QStringLiteral("TimeDither"), QStringLiteral("timeDitherCheck"), dithering);
    auto* sync =
        MakeCheck(QStringLiteral("DitherSync"), QStringLiteral("ditherSyncCheck"), dithering);
    ditherLayout->addWidget(reset);
    ditherLayout->addWidget(timeDither);
    ditherLayout->addWidget(sync);
    layout->addWidget(dithering);
    connect(reset, &QPushButton::clicked, this, &HiddenControlsPanel::ditherResetClicked);
    connect(timeDither, &QCheckBox::clicked, this, &HiddenControlsPanel::timeDitherClicked);
    // A widget hidden explicitly before its parent is shown stays hidden when the parent appears;
    // its controls are still built and connected.
    setVisible(false);
}

}  // namespace corvale
