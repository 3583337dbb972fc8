/*
 * Answers prompts without a user by writing each text to the log and to the error stream, then
 * telling the observer.
 */
#include "platform/headless_prompt.h"

namespace corvale {

void HeadlessPrompt::Show(PromptKind kind, std::string_view text) {
    if (log_ != nullptr) {
        log_->Write(text);
    }
    err_ << (kind == PromptKind::kWarning ? "Warning: " : "Note: ") << text << '\n';
    err_.flush();
    if (observer_) {
        observer_(kind, text, false);
    }
}

bool HeadlessPrompt::AskYesNo(std::string_view text, bool defaultYes) {
    if (log_ != nullptr) {
        log_->Write(text);
    }
    err_ << "Question: " << text << " -> " << (defaultYes ? "Yes" : "No") << '\n';
    err_.flush();
    if (observer_) {
        observer_(PromptKind::kInformation, text, true);
    }
    // The question is never put to anyone; the default answer is both printed and returned.
    return defaultYes;
}

}  // namespace corvale
