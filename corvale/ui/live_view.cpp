#include "corvale/ui/live_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvale {

LiveView::LiveView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("liveView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

namespace {

// Each pixel's brightness, in red only. Luminance, not the brightest channel, so that the
// blue of a colour map stays dark.
QImage RedOnly(const QImage& frame) {
    QImage red = frame.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < red.height(); ++row) {
        auto* pixels = reinterpret_cast<QRgb*>(red.scanLine(row));
        for (int column = 0; column < red.width(); ++column) {
            const QRgb p = pixels[column];
            pixels[column] = qRgb(qGray(p), 0, 0);
        }
    }
    return red;
}

}  // namespace

void LiveView::ShowFrame(const QImage& frame) {
    frame_ = frame;
    shown_ = redFilter_ ? RedOnly(frame) : frame;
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
    painter.drawImage(QRect(shown.x, shown.y, shown.width, shown.height), shown_);
}

void LiveView::SetRedFilter(bool on) {
    redFilter_ = on;
    ShowFrame(frame_);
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
