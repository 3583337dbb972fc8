/*
 * A non-modal tool window with a caption, a progress bar and "Cancel", built anew by each Open and
 * torn down by Close. The Cancel button, the window's close button and the owner's Close all end
 * in Close, where open_ makes the stored handler run at most once per Open.
 */
#include "corvale/ui/qt_progress_box.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvale {

QtProgressBox::~QtProgressBox() {
    delete dialog_;
}

void QtProgressBox::Open(std::string_view title, ClosedHandler onClosed) {
    // Opening while open cancels the earlier run first, so its handler still hears
    // kProgressCancelled.
    if (open_) {
        Close(kProgressCancelled);
    }
    onClosed_ = std::move(onClosed);
    open_ = true;
    const QString caption = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    auto* dialog = new QDialog(parent_, Qt::Tool);
    dialog->setObjectName(objectName_);
    dialog->setWindowTitle(caption);
    // Closing the window only hides it; deletion is left to deleteLater in Close.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(caption, dialog));
    bar_ = new QProgressBar(dialog);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    layout->addWidget(bar_);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { Close(kProgressCancelled); });
    // The window's close button cancels as well.
    QObject::connect(dialog, &QDialog::rejected, dialog, [this] {
        if (open_) {
            Close(kProgressCancelled);
        }
    });
    dialog_ = dialog;
    dialog->show();
}

void QtProgressBox::SetProgress(int percent) {
    if (bar_) {
        // Out-of-range values are clamped, e.g. 130 shows 100 and -5 shows 0.
        bar_->setValue(std::clamp(percent, 0, 100));
    }
}

void QtProgressBox::Close(int result) {
    if (!open_) {
        return;
    }
    open_ = false;
    if (dialog_) {
        dialog_->hide();
        // deleteLater because Close can run inside a slot of this dialog's own Cancel button.
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    // Cleared before the call, so a handler that reopens the box keeps its new handler.
    ClosedHandler handler = std::move(onClosed_);
    onClosed_ = nullptr;
    if (handler) {
        handler(result);
    }
}

}  // namespace corvale
