/*
 * Shows the drivers found as a list whose rows match drivers_ by index, above an editable address
 * field that picking a row fills in. The OK button and a double-click both go through the accept()
 * override. It refuses an address that ParseDriverAddress rejects, shows the parser's reason and
 * keeps the dialog open.
 */
#include "corvale/ui/dialogs/mount_chooser_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "corvale/mount/driver_address.h"
#include "corvale/ui/dialogs/setup_text_validator.h"

namespace corvale::dialogs {

MountChooserDialog::MountChooserDialog(const std::vector<DriverChoice>& drivers,
                                       const std::string& current, Prompt& prompt, QWidget* parent)
    : QDialog(parent), drivers_(drivers), prompt_(prompt) {
    setWindowTitle(QStringLiteral("Choose Telescope"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Telescopes found:"), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("drivers"));
    for (const DriverChoice& driver : drivers_) {
        list_->addItem(QString::fromStdString(driver.label));
    }
    // With no drivers, a placeholder row stands in and the whole list is disabled, so no row
    // without a matching driver can be picked.
    if (drivers_.empty()) {
        list_->addItem(QStringLiteral("(none found)"));
        list_->setEnabled(false);
    }
    layout->addWidget(list_);
    layout->addWidget(new QLabel(
        QStringLiteral(
            "Address (alpaca://host:port/telescope/N, indi://host:port/Device, sim://):"),
        this));
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->setValidator(new SetupTextValidator(true, address_));
    // A current value of "None" shows as an empty field rather than as an address.
    address_->setText(current == "None" ? QString() : QString::fromStdString(current));
    layout->addWidget(address_);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 arrives when the selection is cleared; this bound check skips it and any row past
        // the copied drivers.
        if (row >= 0 && row < static_cast<int>(drivers_.size())) {
            address_->setText(
                QString::fromStdString(drivers_[static_cast<std::size_t>(row)].address));
        }
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &MountChooserDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(480, 320);
}

std::string MountChooserDialog::Address() const {
    // Blanks around the typed address are trimmed, both for the check in accept() and for the
    // caller.
    return address_->text().trimmed().toStdString();
}

void MountChooserDialog::accept() {
    std::string error;
    if (!ParseDriverAddress(Address(), &error)) {
        prompt_.Show(PromptKind::kWarning, "This is not a telescope address: " + error);
        address_->setFocus();
        return;
    }
    QDialog::accept();
}

}  // namespace corvale::dialogs
