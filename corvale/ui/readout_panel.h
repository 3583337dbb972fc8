#pragma once

#include <QWidget>

#include "corvale/guiding/session_view.h"

class QLineEdit;

namespace corvale {

// The read-outs the session tick fills: star position, offsets, drift, widths and the guide
// error, with "ResetDrift" and "Flexure".
class ReadoutPanel final : public QWidget {
    Q_OBJECT
public:
    explicit ReadoutPanel(QWidget* parent = nullptr);

    void ShowTick(const TickReadout& readout);
    void ShowDiffractionFwhm(double arcsec);

signals:
    void resetDriftClicked();
    void flexureClicked();

private:
    QLineEdit* x_;
    QLineEdit* y_;
    QLineEdit* east_;
    QLineEdit* north_;
    QLineEdit* raDrift_;
    QLineEdit* decDrift_;
    QLineEdit* diffraction_;
    QLineEdit* aligned_;
    QLineEdit* rmsd_;
    QLineEdit* ewRmsd_;
    QLineEdit* nsRmsd_;
    QLineEdit* dEW_;
    QLineEdit* dNS_;
    QLineEdit* distance_;
    QLineEdit* rate_;
    QLineEdit* driftPA_;
    QLineEdit* seeing_;
};

}  // namespace corvale
