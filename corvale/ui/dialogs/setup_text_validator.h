#pragma once

#include <QValidator>

namespace corvale::dialogs {

// Refuses, while the user types, a text longer than the setup file holds (counted in the
// file's UTF-8 bytes), and blanks where the field allows none.
class SetupTextValidator : public QValidator {
public:
    explicit SetupTextValidator(bool allowBlanks, QObject* parent = nullptr)
        : QValidator(parent), allowBlanks_(allowBlanks) {}

    State validate(QString& input, int& position) const override;

private:
    bool allowBlanks_;
};

}  // namespace corvale::dialogs
