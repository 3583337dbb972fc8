/*
 * Records every box and question as an Entry in call order and answers questions from the queued
 * script.
 */
#include "platform/recording_prompt.h"

namespace corvale {

void RecordingPrompt::Show(PromptKind kind, std::string_view text) {
    entries_.push_back(Entry{kind, std::string(text), false, false});
}

bool RecordingPrompt::AskYesNo(std::string_view text, bool defaultYes) {
    // Each question takes the oldest queued answer; with none left, defaultYes is both returned
    // and recorded.
    bool answer = defaultYes;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    entries_.push_back(Entry{PromptKind::kInformation, std::string(text), true, answer});
    return answer;
}

std::vector<std::string> RecordingPrompt::Texts() const {
    std::vector<std::string> texts;
    texts.reserve(entries_.size());
    for (const Entry& e : entries_) {
        texts.push_back(e.text);
    }
    return texts;
}

}  // namespace corvale
