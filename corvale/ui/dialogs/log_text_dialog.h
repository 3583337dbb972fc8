#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "corvale/telemetry/log_comment_prompt.h"

class QLineEdit;

namespace corvale::dialogs {

// The comment asked for when a log starts: one line, at most kMaxLogCommentLength bytes.
class LogTextDialog : public QDialog {
    Q_OBJECT

public:
    explicit LogTextDialog(QString caption, QWidget* parent = nullptr);

    // The text entered, cut to whole characters within the limit.
    std::string Comment() const;
    QLineEdit* Field() const { return field_; }

private:
    QLineEdit* field_ = nullptr;
};

}  // namespace corvale::dialogs
