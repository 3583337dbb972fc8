#pragma once

#include <functional>
#include <ostream>
#include <string_view>
#include <utility>

#include "platform/log_sink.h"
#include "platform/prompt.h"

namespace corvale {

// Prompt for runs without a user: the text goes to the log (when given) and to `err` (normally
// standard error), and questions take their default answer.
class HeadlessPrompt final : public Prompt {
public:
    HeadlessPrompt(LogSink* log, std::ostream& err) : log_(log), err_(err) {}

    void Show(PromptKind kind, std::string_view text) override;
    bool AskYesNo(std::string_view text, bool defaultYes) override;

    // Hears of every box shown (question: true for a Yes/No question), after the log.
    using Observer = std::function<void(PromptKind kind, std::string_view text, bool question)>;
    void SetObserver(Observer observer) { observer_ = std::move(observer); }

private:
    Observer observer_;
    LogSink* log_;
    std::ostream& err_;
};

}  // namespace corvale
