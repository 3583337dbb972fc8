/*
 * Paints the star box inside a 10-pixel margin of the widget. Show and SetNightVision store the
 * new state and call update. paintEvent gets the layout from ComputeStarBox and passes each colour
 * through Shown, which in night vision swaps it for a red of matching meaning.
 */
#include "pelwatch/star_box_widget.h"

#include <QPaintEvent>
#include <QPainter>

namespace corvale::pelwatch {

namespace {

constexpr int kBoxMargin = 10;

// Night vision keeps the meaning of each colour in brightness of red alone.
QColor NightColour(const Rgb& colour) {
    // Matches the fixed colours that ComputeStarBox returns. Any other colour, kBlack included,
    // maps to black.
    if (colour == kNoStarIdle) {
        return QColor(70, 0, 0);
    }
    if (colour == kAlarmRed) {
        return QColor(255, 0, 0);
    }
    if (colour == kWhite) {
        return QColor(120, 0, 0);
    }
    return QColor(0, 0, 0);
}

}  // namespace

StarBoxWidget::StarBoxWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(120, 80);
}

void StarBoxWidget::Show(const MonitorDisplay& display) {
    display_ = display;
    update();
}

void StarBoxWidget::SetNightVision(bool on) {
    nightVision_ = on;
    update();
}

QRect StarBoxWidget::Box() const {
    return rect().adjusted(kBoxMargin, kBoxMargin, -kBoxMargin, -kBoxMargin);
}

StarBoxView StarBoxWidget::View() const {
    const QRect box = Box();
    return ComputeStarBox(display_, box.left(), box.top(), box.width(), box.height());
}

QColor StarBoxWidget::Shown(const Rgb& colour) const {
    return nightVision_ ? NightColour(colour) : QColor(colour.red, colour.green, colour.blue);
}

void StarBoxWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = Box();
    const StarBoxView view = View();
    painter.fillRect(box, Shown(view.fill));
    if (view.shape == MarkerShape::kNone) {
        return;
    }
    // With the default size 8, half is 4, so the rectangle starts 4 pixels left of and above the
    // centre.
    const int half = view.markerSize / 2;
    const QRect marker(view.centreX - half, view.centreY - half, view.markerSize, view.markerSize);
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.setBrush(Shown(view.markerFill));
    if (view.shape == MarkerShape::kSquare) {
        painter.drawRect(marker);
    } else {
        // Antialiasing is turned on for the circle only; the square keeps sharp pixel edges.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(marker);
    }
}

}  // namespace corvale::pelwatch
