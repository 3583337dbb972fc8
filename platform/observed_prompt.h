#pragma once

#include <functional>
#include <string_view>

#include "platform/prompt.h"

namespace corvale {

// A prompt that tells an observer of every box before the prompt behind it shows it (a modal
// box may wait for the user a long time; the observer hears of it at once).
class ObservedPrompt final : public Prompt {
public:
    // question: true for a Yes/No question.
    using Observer = std::function<void(PromptKind kind, std::string_view text, bool question)>;

    explicit ObservedPrompt(Prompt& target) : target_(target) {}

    void SetObserver(Observer observer) { observer_ = std::move(observer); }

    void Show(PromptKind kind, std::string_view text) override {
        if (observer_) {
            observer_(kind, text, false);
        }
        target_.Show(kind, text);
    }
    bool AskYesNo(std::string_view text, bool defaultYes) override {
        if (observer_) {
            observer_(PromptKind::kInformation, text, true);
        }
        return target_.AskYesNo(text, defaultYes);
    }

private:
    Prompt& target_;
    Observer observer_;
};

}  // namespace corvale
