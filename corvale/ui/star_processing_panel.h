#pragma once

#include <QGroupBox>

#include "corvale/ui/combo_entries.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace corvale {

// "Star Processing": the stacking and lock combo boxes, the measured frame rate and the
// camera and setup buttons.
class StarProcessingPanel final : public QGroupBox {
    Q_OBJECT
public:
    explicit StarProcessingPanel(QWidget* parent = nullptr);

    void ShowSelection(const ComboSelection& selection);
    void ShowFrameRate(double framesPerSecond);

signals:
    void lockRadiusChosen(const QString& entry);
    void acceptFractionChosen(const QString& entry);
    void guidePeriodChosen(const QString& entry);
    void starThresholdChosen(const QString& entry);
    void stackTimeChosen(const QString& entry);
    void setupClicked();
    void vidPropsClicked();
    void chooseCameraClicked();
    void saveImageClicked();

private:
    QComboBox* lockRadius_;
    QComboBox* acceptFraction_;
    QComboBox* guidePeriod_;
    QComboBox* starThreshold_;
    QComboBox* stackTime_;
    QLineEdit* frameRate_;
};

}  // namespace corvale
