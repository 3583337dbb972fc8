#pragma once

#include <QWidget>

class QSlider;

namespace corvale {

// "Upper" and "Lower": vertical sliders from -256 at the top to 256, and "Reset" above them.
class DisplayRangePanel final : public QWidget {
    Q_OBJECT
public:
    explicit DisplayRangePanel(QWidget* parent = nullptr);

    // Puts the thumbs back where "Reset" leaves them, without sending anything.
    void ShowReset();

signals:
    void upperMoved(int position);
    void lowerMoved(int position);
    void resetClicked();

private:
    QSlider* upper_;
    QSlider* lower_;
};

}  // namespace corvale
