/*
 * Walks a text view with one cursor, each read taking one whole line. ReadWordEntry skips white
 * space on both sides of its line, so after it the cursor sits at the next non-blank character.
 * ReadTextEntry takes the line starting at the cursor exactly as it is. The reader keeps only a
 * view, so the text must outlive it.
 */
#include "corvale/setup/setup_text_reader.h"

namespace corvale {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// The next blank-free word of `line` from `from`; empty when there is none.
std::string_view NextWord(std::string_view line, std::size_t& from) {
    while (from < line.size() && IsSpace(line[from])) {
        ++from;
    }
    const std::size_t start = from;
    while (from < line.size() && !IsSpace(line[from])) {
        ++from;
    }
    return line.substr(start, from - start);
}

}  // namespace

// A final line without '\n' is still returned whole. At the end of the text the result is an empty
// line and the cursor stays at the end.
std::string_view SetupTextReader::TakeLine() {
    const std::size_t end = text_.find('\n', position_);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    const std::string_view line = text_.substr(position_, stop - position_);
    position_ = end == std::string_view::npos ? text_.size() : end + 1;
    return line;
}

// The leading skip means blank lines never count as entries. Words after the value are ignored:
// "Aperture 8.5 extra" gives "8.5", and a line holding only its key gives linePresent with no
// value.
SetupTextReader::Entry SetupTextReader::ReadWordEntry() {
    while (position_ < text_.size() && IsSpace(text_[position_])) {
        ++position_;
    }
    if (position_ >= text_.size()) {
        return Entry{};
    }
    const std::string_view line = TakeLine();
    std::size_t cursor = 0;
    NextWord(line, cursor);  // the key
    const std::string_view value = NextWord(line, cursor);
    // As after every number: the white space that follows goes too, blank lines included.
    while (position_ < text_.size() && IsSpace(text_[position_])) {
        ++position_;
    }
    Entry entry;
    entry.linePresent = true;
    if (!value.empty()) {
        entry.value = value;
    }
    return entry;
}

// There is no leading skip, so the value depends on where the previous read left the cursor. Only
// the first blank is removed: "UserName  Jo" gives " Jo". Removing trailing control characters
// also drops the '\r' of a CRLF line.
SetupTextReader::Entry SetupTextReader::ReadTextEntry() {
    if (position_ >= text_.size()) {
        return Entry{};
    }
    std::string_view line = TakeLine();
    while (!line.empty() && IsControl(line.back())) {
        line.remove_suffix(1);
    }
    Entry entry;
    entry.linePresent = true;
    const std::size_t blank = line.find(' ');
    entry.value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    return entry;
}

// Scans from the cursor to the end without moving it; at the end of the text the result is true.
bool SetupTextReader::OnlyWhiteSpaceLeft() const {
    for (std::size_t i = position_; i < text_.size(); ++i) {
        if (!IsSpace(text_[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace corvale
