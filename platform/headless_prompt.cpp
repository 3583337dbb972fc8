#include "platform/headless_prompt.h"

namespace corvale {

void HeadlessPrompt::Show(PromptKind kind, std::string_view text) {
    if (log_ != nullptr) {
        log_->Write(text);
    }
    err_ << (kind == PromptKind::kWarning ? "Warning: " : "Note: ") << text << '\n';
    err_.flush();
}

bool HeadlessPrompt::AskYesNo(std::string_view text, bool defaultYes) {
    if (log_ != nullptr) {
        log_->Write(text);
    }
    err_ << "Question: " << text << " -> " << (defaultYes ? "Yes" : "No") << '\n';
    err_.flush();
    return defaultYes;
}

}  // namespace corvale
