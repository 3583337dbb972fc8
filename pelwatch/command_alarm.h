#pragma once

#include <string>
#include <vector>

namespace corvale::pelwatch {

// Runs the alarm command of a headless monitor. The words are handed to the program as its
// arguments as they are: no shell sees them, so nothing in them is expanded or executed.
class CommandAlarm {
public:
    explicit CommandAlarm(std::vector<std::string> words) : words_(std::move(words)) {}

    // Starts the command without waiting for it. False when there is none or it cannot start.
    bool Run() const;

    const std::vector<std::string>& Words() const { return words_; }

private:
    std::vector<std::string> words_;
};

}  // namespace corvale::pelwatch
