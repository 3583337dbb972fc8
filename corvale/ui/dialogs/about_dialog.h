#pragma once

#include <QDialog>

namespace corvale::dialogs {

// "About Corvale": the icon, the credit line, what the program does, and OK.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace corvale::dialogs
