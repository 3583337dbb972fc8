#pragma once

#include <QDialog>

#include "corvale/guiding/progress_box.h"

class QProgressBar;

namespace corvale::dialogs {

// The "Calibrating..." box (a progress bar and Cancel) and the "Centering..." box (Cancel
// only), window-modal so that the window's timers go on driving the work behind it.
class ProgressDialog final : public QDialog, public ProgressBox {
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    void Open(std::string_view title, ClosedHandler onClosed) override;
    void SetProgress(int percent) override;
    void Close(int result) override;
    bool IsOpen() const override { return open_; }

    QProgressBar* Bar() const { return bar_; }

protected:
    void reject() override;

private:
    QProgressBar* bar_ = nullptr;
    bool open_ = false;
    ClosedHandler onClosed_;
};

}  // namespace corvale::dialogs
