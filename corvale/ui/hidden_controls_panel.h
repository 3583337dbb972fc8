#pragma once

#include <QWidget>

namespace corvale {

// Controls the layout keeps hidden but whose commands stay reachable (the same commands as
// the Settings menu): picture sources, the colour, isoline, gamma and stacking radio groups,
// "LPDiff", "Drizzle" and the dithering group.
class HiddenControlsPanel final : public QWidget {
    Q_OBJECT
public:
    explicit HiddenControlsPanel(QWidget* parent = nullptr);

signals:
    void simulateClicked();
    void integrateClicked();
    void colourMapChosen(int value);
    void isoLinesChosen(int value);
    void gammaChosen(int value);
    void stackModeChosen(int mode);
    void lpDiffClicked();
    void drizzleClicked();
    void ditherResetClicked();
    void timeDitherClicked();
};

}  // namespace corvale
