#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvale {

inline constexpr std::string_view kLogCommentCaption = "Enter text to add to log";
inline constexpr std::size_t kMaxLogCommentLength = 1023;

// Asks the user for the comment of a new log (the GUI shows the comment dialog; headless runs
// and tests answer at once).
class LogCommentPrompt {
public:
    virtual ~LogCommentPrompt() = default;

    // The text entered, or nullopt when the user cancels.
    virtual std::optional<std::string> AskComment(std::string_view caption) = 0;
};

}  // namespace corvale
