/*
 * Modal Qt dialogs over the parent window: message boxes that first write their text to the debug
 * log when one is set, and a one-line comment dialog that logs nothing.
 */
#include "corvale/ui/qt_prompt.h"

#include <QInputDialog>
#include <QMessageBox>

namespace corvale {

namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void QtPrompt::Show(PromptKind kind, std::string_view text) {
    if (log_ != nullptr) {
        log_->Write(text);
    }
    // Any kind other than kWarning is shown as information.
    QMessageBox box(kind == PromptKind::kWarning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Corvale"), Text(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool QtPrompt::AskYesNo(std::string_view text, bool defaultYes) {
    if (log_ != nullptr) {
        log_->Write(text);
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Corvale"), Text(text),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    // defaultYes picks the button Enter presses; any other ending, Escape included, returns false.
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtCommentPrompt::AskComment(std::string_view caption) {
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(Text(caption));
    dialog.setLabelText(Text(caption));
    dialog.setTextValue(QString());
    dialog.setOption(QInputDialog::UsePlainTextEditForTextInput, false);
    // Cancel gives nullopt; OK with an empty field gives an empty string.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    std::string text = dialog.textValue().toStdString();
    // The length is counted in bytes of the UTF-8 text.
    if (text.size() > kMaxLogCommentLength) {
        text.resize(kMaxLogCommentLength);
    }
    return text;
}

}  // namespace corvale
