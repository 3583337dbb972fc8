#pragma once

#include <QFrame>

#include "corvale/guiding/session_view.h"

namespace corvale {

// The four charts of the right-hand column, top to bottom "X,Y", "Drift X/Y", "Err E/N\"" and
// "AFWHM,I,Seeing". Until the shared strip chart is built into the program each place shows
// its title and the newest values it would plot.
class ChartColumn final : public QFrame {
    Q_OBJECT
public:
    explicit ChartColumn(QWidget* parent = nullptr);

    void AddTick(const TickReadout& readout);
    // The guide-error chart gets points only while guiding.
    void AddGuideError(double ew, double ns);

    QSize minimumSizeHint() const override { return {160, 240}; }
};

}  // namespace corvale
