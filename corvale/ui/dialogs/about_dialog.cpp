/*
 * Builds the About box. The program icon sits at the left; beside it are the window title with a
 * one-line description, a second line on what the program does, and an empty read-only line edit
 * named "about". The OK button closes the box through accept.
 */
#include "corvale/ui/dialogs/about_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "corvale/setup/app_version.h"

namespace corvale::dialogs {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Corvale"));
    auto* icon = new QLabel(this);
    QIcon programIcon = QApplication::windowIcon();
    // When the application has no window icon, the style's computer icon is used, so the 48×48
    // label always gets a pixmap.
    if (programIcon.isNull()) {
        programIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    }
    icon->setPixmap(programIcon.pixmap(48, 48));
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(QString::fromStdString(WindowTitle()) +
                                    QStringLiteral(", a telescope autoguider for Linux"),
                                this));
    texts->addWidget(new QLabel(
        QStringLiteral("Video-based collimation, guiding, and diffraction analysis"), this));
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("about"));
    field->setReadOnly(true);
    texts->addWidget(field);
    auto* top = new QHBoxLayout;
    // The icon is pinned to the top while the text column gets stretch 1, so any extra width goes
    // to the texts.
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

}  // namespace corvale::dialogs
