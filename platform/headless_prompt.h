#pragma once

#include <ostream>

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

private:
    LogSink* log_;
    std::ostream& err_;
};

}  // namespace corvale
