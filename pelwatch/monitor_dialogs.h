#pragma once

#include <QDialog>

class QDoubleSpinBox;
class QSpinBox;

namespace corvale::pelwatch {

// "Wendimar Port": the UDP port and the top of the FWHM chart.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(int port, float maxFwhm, QWidget* parent = nullptr);

    int Port() const;
    float MaxFwhm() const;

private:
    QSpinBox* port_;
    QDoubleSpinBox* maxFwhm_;
};

// "Wendimar Help": what the monitor shows and when the alarm sounds.
class HelpDialog : public QDialog {
    Q_OBJECT

public:
    explicit HelpDialog(QWidget* parent = nullptr);

    // The five texts, in order.
    static QStringList Texts();
};

}  // namespace corvale::pelwatch
