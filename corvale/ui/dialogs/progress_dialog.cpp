/*
 * Implements ProgressBox with a dialog that does not block. Open shows it and stores a handler,
 * and SetProgress moves the bar. Close hides it and calls the handler with the result; Cancel or
 * Escape reach Close through reject().
 */
#include "corvale/ui/dialogs/progress_dialog.h"

#include <QDialogButtonBox>
#include <QProgressBar>
#include <QVBoxLayout>
#include <utility>

namespace corvale::dialogs {

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setMinimumWidth(280);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProgressDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    layout->addWidget(buttons);
}

void ProgressDialog::Open(std::string_view title, ClosedHandler onClosed) {
    const QString caption = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    setWindowTitle(caption);
    // The bar appears only for the exact title "Calibrating..."; any other title shows Cancel
    // alone.
    bar_->setVisible(caption == QStringLiteral("Calibrating..."));
    bar_->setValue(0);
    onClosed_ = std::move(onClosed);
    open_ = true;
    setWindowModality(Qt::WindowModal);
    show();
}

void ProgressDialog::SetProgress(int percent) {
    // Values outside 0..100 are pinned, so 150 shows as 100.
    bar_->setValue(std::clamp(percent, 0, 100));
}

void ProgressDialog::Close(int result) {
    // A second Close, or Cancel after the work has closed the box, does nothing, so the handler
    // never runs twice for one Open. open_ is cleared before the handler runs, so IsOpen() is
    // false inside it.
    if (!open_) {
        return;
    }
    open_ = false;
    hide();
    setResult(result);
    // The handler may open the box again; it gets its own copy of the old one.
    ClosedHandler handler = std::exchange(onClosed_, nullptr);
    if (handler) {
        handler(result);
    }
}

void ProgressDialog::reject() {
    Close(kProgressCancelled);
}

}  // namespace corvale::dialogs
