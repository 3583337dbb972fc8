/*
 * Builds the column of four StripChart widgets from the kPlaces table, stacks them with equal
 * stretch and feeds each session tick's readout into them. The constructor, AddTick and the
 * header's Chart index all assume that kPlaces[i] describes charts_[i], so the table order is the
 * display order from top to bottom. Colours are set only by SetNightVision, which the constructor
 * calls once to apply the day scheme.
 */
#include "corvale/ui/chart_column.h"

#include <QVBoxLayout>
#include <algorithm>

#include "common/strip_chart.h"

namespace corvale {

namespace {

// One chart's setup: object name, vertical label, vertical range with its decimals, trace count
// and tooltip.
struct ChartPlace {
    const char* name;
    const char* label;
    double lower;
    double upper;
    int decimals;
    int traces;
    const char* tip;
};

// Holds exactly one entry per element of charts_. The constructor indexes it by chart position, so
// reordering it moves labels and ranges to other charts while AddTick keeps pushing the same data
// to the same positions.
constexpr ChartPlace kPlaces[] = {
    {"positionChart", "X,Y", 0, 1, 0, 2, "X/Y coordinates of the star relative to full screen"},
    {"jitterChart", "Drift X/Y", -20, 20, 2, 2,
     "Zoomed in view of the X/Y coordinates of the star, with wraparound over 20 pixels"},
    {"guideErrorChart", "Err E/N\"", -3, 3, 2, 2,
     "Guide error in E/W (white) and N/S (orange) in arc-seconds"},
    {"starChart", "AFWHM,I,Seeing", 0, 8, 0, 3,
     "FWHM of aligned and stacked star (white), intensity (orange) and seeing (purple) for the "
     "star"},
};

// Colours by trace index, three in each scheme, which matches the largest trace count in kPlaces
// (the star chart).
const QColor kDayTraces[] = {QColor(255, 255, 255), QColor(255, 128, 0), QColor(255, 0, 128)};
const QColor kNightTraces[] = {QColor(255, 40, 40), QColor(170, 0, 0), QColor(110, 0, 0)};

}  // namespace

ChartColumn::ChartColumn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chartColumn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Each chart is parented to this widget, so Qt's parent tree owns it; charts_ only keeps raw
    // pointers for later access.
    for (std::size_t i = 0; i < charts_.size(); ++i) {
        const ChartPlace& place = kPlaces[i];
        auto* chart = new StripChart(this);
        chart->setObjectName(QString::fromUtf8(place.name));
        chart->setToolTip(QString::fromUtf8(place.tip));
        chart->setMinimumSize(180, 70);
        chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        chart->SetTraceCount(place.traces);
        chart->SetVerticalLabel(QString::fromUtf8(place.label));
        chart->SetHorizontalLabel(QStringLiteral("Time"));
        chart->SetVerticalRange(place.lower, place.upper, place.decimals);
        // Giving every chart stretch 1 shares the column's height equally among them.
        layout->addWidget(chart, 1);
        charts_[i] = chart;
    }
    SetNightVision(false);
}

void ChartColumn::SetNightVision(bool on) {
    for (StripChart* chart : charts_) {
        // The background, grid and trace colours of every chart switch together, so a chart never
        // mixes the two schemes.
        chart->SetBackgroundColour(on ? QColor(0, 0, 0) : QColor(0, 0, 64));
        chart->SetGridColour(on ? QColor(120, 0, 0) : QColor(192, 192, 255));
        for (int trace = 0; trace < 3; ++trace) {
            chart->SetTraceColour(on ? kNightTraces[trace] : kDayTraces[trace], trace);
        }
    }
}

void ChartColumn::AddTick(const TickReadout& readout) {
    charts_[0]->PushValue(readout.positionX, 0);
    charts_[0]->PushValue(readout.positionY, 1);
    charts_[1]->PushValue(readout.jitterX, 0);
    charts_[1]->PushValue(readout.jitterY, 1);
    // A tick without a guide error pushes nothing to the guide-error chart, rather than a zero.
    if (readout.guideError) {
        charts_[2]->PushValue(readout.guideError->ew, 0);
        charts_[2]->PushValue(readout.guideError->ns, 1);
    }
    charts_[3]->PushValue(readout.starFwhm, 0);
    charts_[3]->PushValue(readout.starIntensity, 1);
    charts_[3]->PushValue(readout.starSeeing, 2);
}

}  // namespace corvale
