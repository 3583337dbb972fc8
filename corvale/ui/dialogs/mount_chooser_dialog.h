#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "corvale/mount/telescope_chooser.h"
#include "platform/prompt.h"

class QLineEdit;
class QListWidget;

namespace corvale::dialogs {

// The telescope chooser: the drivers found, or an address typed in. OK with an address that is
// no driver address says why and stays open.
class MountChooserDialog : public QDialog {
    Q_OBJECT

public:
    MountChooserDialog(const std::vector<DriverChoice>& drivers, const std::string& current,
                       Prompt& prompt, QWidget* parent = nullptr);

    std::string Address() const;
    QListWidget* List() const { return list_; }
    QLineEdit* AddressField() const { return address_; }
    void accept() override;

private:
    std::vector<DriverChoice> drivers_;
    Prompt& prompt_;
    QListWidget* list_ = nullptr;
    QLineEdit* address_ = nullptr;
};

}  // namespace corvale::dialogs
