#pragma once

#include <QGroupBox>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace corvale {

// "Guide/Calibrate": calibration, centring, lock, guiding, dither, shift and logging.
class GuidePanel final : public QGroupBox {
    Q_OBJECT
public:
    explicit GuidePanel(QWidget* parent = nullptr);

    void ShowGuiding(bool on);
    void ShowLocked(bool on);
    void ShowCalibrated(bool on);
    void ShowShift(bool on);
    void ShowLogging(bool on);
    void ShowGuideXY(int x, int yShown);
    // "Center", "GUIDE" and "GuideXY".
    void EnableGuideCommands(bool on);

signals:
    void fullCalibrateClicked();
    void centerClicked();
    void lockStarClicked();
    void focusClicked();
    void ditherClicked();
    void guideClicked();
    void guideXYClicked();
    void shiftClicked();
    void logClicked();
    // Every edit of the two fields, as typed.
    void guideXEdited(const QString& text);
    void guideYEdited(const QString& text);

private:
    QPushButton* center_;
    QCheckBox* lockStar_;
    QCheckBox* calibrated_;
    QCheckBox* guide_;
    QPushButton* guideXY_;
    QLineEdit* guideX_;
    QLineEdit* guideY_;
    QCheckBox* shift_;
    QCheckBox* log_;
};

}  // namespace corvale
