#pragma once

#include <QDialog>
#include <QPointer>

#include "corvale/guiding/progress_box.h"

class QProgressBar;

namespace corvale {

// "Calibrating..." and "Centering...": a small window beside the main window with a progress
// bar and "Cancel"; the main window stays usable and its timers keep running.
class QtProgressBox final : public ProgressBox {
public:
    explicit QtProgressBox(QString objectName) : objectName_(std::move(objectName)) {}
    ~QtProgressBox() override;
    void SetParent(QWidget* parent) { parent_ = parent; }

    void Open(std::string_view title, ClosedHandler onClosed) override;
    void SetProgress(int percent) override;
    void Close(int result) override;
    bool IsOpen() const override { return open_; }

    // The dialog while open (tests press its button).
    QDialog* Dialog() const { return dialog_; }

private:
    QString objectName_;
    QPointer<QWidget> parent_;
    QPointer<QDialog> dialog_;
    QPointer<QProgressBar> bar_;
    bool open_ = false;
    ClosedHandler onClosed_;
};

}  // namespace corvale
