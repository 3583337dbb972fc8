#include "corvale/ui/chart_column.h"

#include <QLabel>
#include <QVBoxLayout>

#include "corvale/ui/night_vision.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

struct ChartPlace {
    const char* name;
    const char* title;
    const char* tip;
};

constexpr ChartPlace kPlaces[] = {
    {"positionChart", "X,Y", "X/Y coordinates of the star relative to full screen"},
    {"jitterChart", "Drift X/Y",
     "Zoomed in view of the X/Y coordinates of the star, with wraparound over 20 pixels"},
    {"guideErrorChart", "Err E/N\"", "Guide error in E/W (white) and N/S (orange) in arc-seconds"},
    {"starChart", "AFWHM,I,Seeing",
     "FWHM of aligned and stacked star (white), intensity (orange) and seeing (purple) for the "
     "star"},
};

QLabel* Place(QWidget* column, const char* name) {
    return column->findChild<QLabel*>(QString::fromUtf8(name) + QStringLiteral("Values"));
}

}  // namespace

ChartColumn::ChartColumn(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("chartColumn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const ChartPlace& place : kPlaces) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QString::fromUtf8(place.name));
        frame->setFrameShape(QFrame::Box);
        frame->setToolTip(QString::fromUtf8(place.tip));
        frame->setMinimumSize(150, 56);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        SetDayStyle(*frame,
                    QStringLiteral("QFrame { background-color: black; } QLabel { color: white; }"));
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(4, 2, 4, 2);
        inner->addWidget(new QLabel(QString::fromUtf8(place.title), frame));
        auto* values = new QLabel(frame);
        values->setObjectName(QString::fromUtf8(place.name) + QStringLiteral("Values"));
        inner->addWidget(values);
        inner->addStretch(1);
        layout->addWidget(frame, 1);
    }
}

void ChartColumn::AddTick(const TickReadout& readout) {
    Place(this, "positionChart")
        ->setText(
            QString::fromStdString(FormatC("%.3f  %.3f", readout.positionX, readout.positionY)));
    Place(this, "jitterChart")
        ->setText(QString::fromStdString(FormatC("%.2f  %.2f", readout.jitterX, readout.jitterY)));
    Place(this, "starChart")
        ->setText(QString::fromStdString(FormatC("%.2f  %.1f  %.2f", readout.starFwhm,
                                                 readout.starIntensity, readout.starSeeing)));
    if (readout.guideError) {
        AddGuideError(readout.guideError->ew, readout.guideError->ns);
    }
}

void ChartColumn::AddGuideError(double ew, double ns) {
    Place(this, "guideErrorChart")->setText(QString::fromStdString(FormatC("%.2f  %.2f", ew, ns)));
}

}  // namespace corvale
