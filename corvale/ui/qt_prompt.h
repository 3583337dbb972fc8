#pragma once

#include <QPointer>
#include <QWidget>

#include "corvale/telemetry/log_comment_prompt.h"
#include "platform/log_sink.h"
#include "platform/prompt.h"

namespace corvale {

// Message boxes over the main window. Every text also goes to the debug log.
class QtPrompt final : public Prompt {
public:
    explicit QtPrompt(LogSink* log = nullptr) : log_(log) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    void Show(PromptKind kind, std::string_view text) override;
    bool AskYesNo(std::string_view text, bool defaultYes) override;

private:
    QPointer<QWidget> parent_;
    LogSink* log_;
};

// The comment dialog of a new log: one line of text, OK and Cancel.
class QtCommentPrompt final : public LogCommentPrompt {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    std::optional<std::string> AskComment(std::string_view caption) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace corvale
