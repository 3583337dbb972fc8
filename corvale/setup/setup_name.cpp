/*
 * Strips wrapping blanks, quotes and control characters from typed setup names, and shortens long
 * names for display.
 */
#include "corvale/setup/setup_name.h"

namespace corvale {

namespace {

constexpr std::size_t kDisplayedCharacters = 40;

// Blank, double quote, C0 control characters and DEL all count as wrapping.
bool IsWrapping(char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '"' || c == ' ' || u < 0x20 || u == 0x7f;
}

}  // namespace

std::string CleanSetupName(std::string_view name) {
    while (!name.empty() && IsWrapping(name.back())) {
        name.remove_suffix(1);
    }
    while (!name.empty() && IsWrapping(name.front())) {
        name.remove_prefix(1);
    }
    return std::string(name);
}

std::string SetupNameForDisplay(std::string_view fileName) {
    if (fileName.empty()) {
        return "NoFile";
    }
    if (fileName.size() <= kDisplayedCharacters) {
        return std::string(fileName);
    }
    // Counts bytes, not characters. For a 50-byte name the cut begins at byte 10. If that byte is
    // a UTF-8 continuation byte, the cut moves forward, so the result can be shorter than 40
    // bytes.
    std::size_t start = fileName.size() - kDisplayedCharacters;
    // Never start inside a UTF-8 character.
    while (start < fileName.size() &&
           (static_cast<unsigned char>(fileName[start]) & 0xC0) == 0x80) {
        ++start;
    }
    return std::string(fileName.substr(start));
}

}  // namespace corvale
