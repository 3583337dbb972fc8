/*
 * Builds the display-range panel: two inverted vertical sliders and a Reset button in a grid. It
 * turns their Qt signals into the panel's own upperMoved, lowerMoved and resetClicked. ShowReset
 * sets the thumbs with signals blocked, so neither the constructor nor the Reset button reports a
 * slider move; after a Reset click only resetClicked follows.
 */
#include "corvale/ui/display_range_panel.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QSlider>

#include "corvale/ui/widget_helpers.h"
#include "corvale/ui/window_commands.h"

namespace corvale {

namespace {

// Qt puts a vertical slider's minimum at the bottom; inverted, -256 sits at the top.
QSlider* MakeSlider(const QString& name, const QString& tip, QWidget* parent) {
    auto* slider = new QSlider(Qt::Vertical, parent);
    slider->setObjectName(name);
    slider->setToolTip(tip);
    // The range is symmetric around zero, from -kSliderRange to kSliderRange.
    slider->setRange(-WindowCommands::kSliderRange, WindowCommands::kSliderRange);
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    // A page step of 32 is one eighth of each half of the range when kSliderRange is 256, the
    // value the header describes.
    slider->setPageStep(32);
    slider->setMinimumHeight(80);
    return slider;
}

}  // namespace

DisplayRangePanel::DisplayRangePanel(QWidget* parent) : QWidget(parent) {
    upper_ = MakeSlider(QStringLiteral("upperSlider"),
                        QStringLiteral("Upper range of guide star visualization"), this);
    lower_ = MakeSlider(QStringLiteral("lowerSlider"),
                        QStringLiteral("Lower range of guide star visualization"), this);
    auto* reset = MakeButton(QStringLiteral("Reset"), QStringLiteral("resetRangeButton"), this,
                             QStringLiteral("Reset the guide star visualization range"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(reset, 0, 0, 1, 2);
    grid->addWidget(upper_, 1, 0, Qt::AlignHCenter);
    grid->addWidget(lower_, 1, 1, Qt::AlignHCenter);
    grid->addWidget(MakeLabel(QStringLiteral("Upper"), QStringLiteral("upperLabel"), this), 2, 0);
    grid->addWidget(MakeLabel(QStringLiteral("Lower"), QStringLiteral("lowerLabel"), this), 2, 1);
    ShowReset();

    // Every position while dragging, and the final one once more on release.
    connect(upper_, &QSlider::valueChanged, this, &DisplayRangePanel::upperMoved);
    connect(lower_, &QSlider::valueChanged, this, &DisplayRangePanel::lowerMoved);
    connect(upper_, &QSlider::sliderReleased, this, [this] { emit upperMoved(upper_->value()); });
    connect(lower_, &QSlider::sliderReleased, this, [this] { emit lowerMoved(lower_->value()); });
    // ShowReset runs before resetClicked, so receivers already find the thumbs at their reset
    // positions, and the blocked setValue calls sent no upperMoved or lowerMoved.
    connect(reset, &QPushButton::clicked, this, [this] {
        ShowReset();
        emit resetClicked();
    });
}

void DisplayRangePanel::ShowReset() {
    const QSignalBlocker upperBlocker(upper_);
    const QSignalBlocker lowerBlocker(lower_);
    // Upper goes to the top end and lower to the middle, 0; with the blockers in place no
    // valueChanged reaches the connected signals.
    upper_->setValue(-WindowCommands::kSliderRange);
    lower_->setValue(0);
}

}  // namespace corvale
