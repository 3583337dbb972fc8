#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/prompt.h"

namespace corvale {

// Prompt for tests: keeps every box shown, in order, and answers questions from a script
// (falling back to the default answer when the script is used up).
class RecordingPrompt final : public Prompt {
public:
    struct Entry {
        PromptKind kind = PromptKind::kInformation;
        std::string text;
        bool isQuestion = false;
        bool answer = false;
    };

    void Show(PromptKind kind, std::string_view text) override;
    bool AskYesNo(std::string_view text, bool defaultYes) override;

    void QueueAnswer(bool yes) { answers_.push_back(yes); }
    const std::vector<Entry>& Entries() const { return entries_; }
    std::vector<std::string> Texts() const;
    void Clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
    std::deque<bool> answers_;
};

}  // namespace corvale
