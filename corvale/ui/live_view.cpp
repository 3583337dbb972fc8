#include "corvale/ui/live_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvale {

LiveView::LiveView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("liveView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LiveView::ShowFrame(const QImage& frame) {
    frame_ = frame;
    update();
}

ViewRect LiveView::ImageRect() const {
    return FitFrame(width(), height(), frame_.width(), frame_.height());
}

void LiveView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull()) {
        return;
    }
    const ViewRect shown = ImageRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRect target(shown.x, shown.y, shown.width, shown.height);
    painter.drawImage(target, frame_);
    if (redFilter_) {
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.fillRect(target, QColor(255, 0, 0));
    }
}

void LiveView::SetRedFilter(bool on) {
    redFilter_ = on;
    update();
}

// The click counts from the painted image's corner: the picture a user aims at, wherever the
// aspect leaves it inside the view.
void LiveView::mousePressEvent(QMouseEvent* event) {
    const bool plainCtrl = event->button() == Qt::LeftButton &&
                           event->buttons() == Qt::LeftButton &&
                           event->modifiers() == Qt::ControlModifier;
    if (plainCtrl && !frame_.isNull()) {
        const ViewRect shown = ImageRect();
        const QPoint at = event->position().toPoint();
        const auto pixel = LockPositionForClick(at.x() - shown.x, at.y() - shown.y, width(),
                                                height(), frame_.width(), frame_.height());
        if (pixel) {
            emit lockPicked(pixel->x, pixel->y);
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

}  // namespace corvale
