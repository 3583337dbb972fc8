/*
 * Builds the one-line comment dialog and returns its text as UTF-8, cut to kMaxLogCommentLength
 * bytes. The field's own limit counts QString characters, not bytes, so Comment() cuts the text
 * again by bytes.
 */
#include "corvale/ui/dialogs/log_text_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvale::dialogs {

LogTextDialog::LogTextDialog(QString caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Log Comment"));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("comment"));
    field_->setMinimumWidth(360);
    field_->setMaxLength(static_cast<int>(kMaxLogCommentLength));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(caption, this));
    layout->addWidget(field_);
    layout->addWidget(buttons);
}

std::string LogTextDialog::Comment() const {
    std::string text = field_->text().toStdString();
    if (text.size() > kMaxLogCommentLength) {
        std::size_t end = kMaxLogCommentLength;
        // Never end inside a multi-byte character.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text.resize(end);
    }
    return text;
}

}  // namespace corvale::dialogs
