#pragma once

#include <QWidget>

#include "pelwatch/star_box.h"
#include "pelwatch/status_monitor.h"

namespace corvale::pelwatch {

// Shows the star's place in the frame (see ComputeStarBox). In night vision the colours turn
// to reds on black.
class StarBoxWidget : public QWidget {
    Q_OBJECT

public:
    explicit StarBoxWidget(QWidget* parent = nullptr);

    void Show(const MonitorDisplay& display);
    void SetNightVision(bool on);

    // The box inside the widget and what it shows.
    QRect Box() const;
    StarBoxView View() const;
    // The colour a view's colour is drawn in.
    QColor Shown(const Rgb& colour) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MonitorDisplay display_;
    bool nightVision_ = false;
};

}  // namespace corvale::pelwatch
