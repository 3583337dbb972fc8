#pragma once

#include <QWidget>
#include <array>

#include "corvale/guiding/session_view.h"

namespace corvale {

class StripChart;

// The four strip charts of the right-hand column, top to bottom "X,Y", "Drift X/Y",
// "Err E/N\"" and "AFWHM,I,Seeing", fed on every session tick.
class ChartColumn final : public QWidget {
    Q_OBJECT
public:
    explicit ChartColumn(QWidget* parent = nullptr);

    void AddTick(const TickReadout& readout);
    // Red on black, or the usual colours.
    void SetNightVision(bool on);

    StripChart& Chart(int index) { return *charts_[static_cast<std::size_t>(index)]; }

private:
    std::array<StripChart*, 4> charts_{};
};

}  // namespace corvale
