/*
 * Shows a modal list of camera names and returns the chosen row, or nothing on cancel. Each name
 * becomes one item in turn, so the row equals the position in names.
 */
#include "corvale/ui/qt_camera_selector.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace corvale {

std::optional<int> QtCameraSelector::Choose(const std::vector<std::string>& names) {
    QDialog dialog(parent_);
    dialog.setObjectName(QString::fromUtf8(kObjectName));
    dialog.setWindowTitle(QStringLiteral("Camera Selector"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Please select the camera you would like to use")));
    auto* list = new QListWidget;
    list->setObjectName(QString::fromUtf8(kListName));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const std::string& name : names) {
        list->addItem(QString::fromStdString(name));
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double-click accepts just as OK does; the click has already made that item current.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // Cancel, the close button and Escape all give nullopt, which callers can tell apart from -1.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // "OK" with no line selected is -1, as the list reports it.
    return list->selectedItems().isEmpty() ? -1 : list->currentRow();
}

}  // namespace corvale
