/*
 * Turns program arguments back into one setup file path: arguments are joined with single blanks,
 * then trimmed and unquoted.
 */
#include "corvale/setup/command_line.h"

namespace corvale {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        // No blank goes before the first argument, so ["a", "b c"] gives "a b c".
        if (!line.empty()) {
            line += ' ';
        }
        line += argument;
    }
    return line;
}

std::string SetupPathFromCommandLine(std::string_view commandLine) {
    std::string_view name = TrimBlanks(commandLine);
    // Each end loses at most one quote, independently, so "a b.ini" in quotes loses both and inner
    // quotes stay.
    if (!name.empty() && name.front() == '"') {
        name.remove_prefix(1);
    }
    if (!name.empty() && name.back() == '"') {
        name.remove_suffix(1);
    }
    return std::string(name);
}

}  // namespace corvale
