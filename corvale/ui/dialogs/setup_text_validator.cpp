/*
 * Checks each edit of a setup text field. Too many UTF-8 bytes for the setup file, or a space or
 * tab where blanks are barred, refuses the keystroke; anything else is accepted.
 */
#include "corvale/ui/dialogs/setup_text_validator.h"

#include "corvale/ui/dialogs/number_field.h"

namespace corvale::dialogs {

QValidator::State SetupTextValidator::validate(QString& input, int&) const {
    const QByteArray utf8 = input.toUtf8();
    if (!FitsSetupText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
        return Invalid;
    }
    if (!allowBlanks_ && (input.contains(QLatin1Char(' ')) || input.contains(QLatin1Char('\t')))) {
        return Invalid;
    }
    return Acceptable;
}

}  // namespace corvale::dialogs
