#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvale {

// Walks the lines of a setup file. Values are taken by position; the key word in front of
// each is never compared. Every read consumes exactly one line, so one malformed line cannot
// shift the values of the lines after it.
class SetupTextReader {
public:
    struct Entry {
        bool linePresent = false;               // false at the end of the file
        std::optional<std::string_view> value;  // nullopt when the line holds no value
    };

    explicit SetupTextReader(std::string_view text) : text_(text) {}

    // A numeric or one-word entry: skips white space (blank lines included), takes the key
    // word and then the next blank-free word on the same line, then skips the white space
    // that follows.
    Entry ReadWordEntry();

    // A text entry: the next line whole; the value is everything after its first blank, with
    // trailing control characters (the line break) removed. No blank gives an empty value.
    Entry ReadTextEntry();

    // True when only white space is left.
    bool OnlyWhiteSpaceLeft() const;

private:
    std::string_view TakeLine();

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace corvale
