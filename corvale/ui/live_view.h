#pragma once

#include <QImage>
#include <QWidget>

#include "corvale/ui/view_geometry.h"

namespace corvale {

// The live video: the newest analysed frame, as large as it fits with its aspect kept, on
// black. A left click with exactly Ctrl held picks a frame pixel for the star lock.
class LiveView final : public QWidget {
    Q_OBJECT
public:
    explicit LiveView(QWidget* parent = nullptr);

    void ShowFrame(const QImage& frame);
    // Night vision: the picture in shades of red only.
    void SetRedFilter(bool on);
    bool RedFilter() const { return redFilter_; }
    const QImage& Frame() const { return frame_; }
    const QImage& Shown() const { return shown_; }
    // Where the frame is painted, in widget coordinates.
    ViewRect ImageRect() const;

    QSize sizeHint() const override { return {640, 480}; }
    QSize minimumSizeHint() const override { return {320, 240}; }

signals:
    void lockPicked(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage frame_;
    QImage shown_;  // the frame as painted (red only in night vision)
    bool redFilter_ = false;
};

}  // namespace corvale
