#pragma once

#include <string_view>

namespace corvale {

enum class PromptKind {
    kInformation,
    kWarning,
};

// Modal message boxes with the program's fixed texts. The GUI shows real boxes; headless runs
// and tests answer at once. Callers pass the finished text (formatted by them).
class Prompt {
public:
    virtual ~Prompt() = default;

    // A box with one OK button.
    virtual void Show(PromptKind kind, std::string_view text) = 0;

    // A Yes/No question; returns true for Yes. `defaultYes` is the answer taken when no user
    // is there to answer.
    virtual bool AskYesNo(std::string_view text, bool defaultYes) = 0;
};

}  // namespace corvale
