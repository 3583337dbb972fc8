#pragma once

#include <QWidget>
#include <array>

#include "corvale/ui/window_commands.h"

class QCheckBox;

namespace corvale {

// The view check boxes under the live view.
class ViewTogglesPanel final : public QWidget {
    Q_OBJECT
public:
    explicit ViewTogglesPanel(QWidget* parent = nullptr);
    void ShowState(ViewToggle toggle, bool on);

signals:
    void toggleClicked(corvale::ViewToggle toggle);

private:
    std::array<QCheckBox*, 6> boxes_{};
};

}  // namespace corvale
