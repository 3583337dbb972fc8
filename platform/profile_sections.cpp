/*
 * Holds a profile as named sections of key/value pairs in first-seen order and converts it to and
 * from INI text. Parse stores each pair through Set, so a repeated header or key merges into the
 * first one. ToText writes the sections back in their stored order.
 */
#include "platform/profile_sections.h"

#include <algorithm>

namespace corvale {

namespace {

std::string_view Trim(std::string_view text) {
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

// The pointer is into the stored entry; a later Set or Erase may move the entries and leave it
// dangling.
const std::string* ProfileSections::Find(std::string_view section, std::string_view key) const {
    for (const Section& s : sections_) {
        if (s.name != section) {
            continue;
        }
        for (const auto& [k, v] : s.entries) {
            if (k == key) {
                return &v;
            }
        }
    }
    return nullptr;
}

// New sections and keys are appended; an existing key keeps its place and only its value changes.
void ProfileSections::Set(std::string_view section, std::string_view key, std::string_view value) {
    auto s = std::find_if(sections_.begin(), sections_.end(),
                          [&](const Section& x) { return x.name == section; });
    if (s == sections_.end()) {
        sections_.push_back(Section{std::string(section), {}});
        s = std::prev(sections_.end());
    }
    for (auto& [k, v] : s->entries) {
        if (k == key) {
            v = std::string(value);
            return;
        }
    }
    s->entries.emplace_back(std::string(key), std::string(value));
}

// Only the first matching key is removed; a section left empty stays stored, but ToText omits it.
bool ProfileSections::Erase(std::string_view section, std::string_view key) {
    for (Section& s : sections_) {
        if (s.name != section) {
            continue;
        }
        const auto it = std::find_if(s.entries.begin(), s.entries.end(),
                                     [&](const auto& entry) { return entry.first == key; });
        if (it != s.entries.end()) {
            s.entries.erase(it);
            return true;
        }
    }
    return false;
}

ProfileSections ProfileSections::Parse(std::string_view text) {
    ProfileSections result;
    std::string section;
    // Pairs before any header go into a section with an empty name.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is taken whole and ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
            continue;
        }
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            // "[ main ]" becomes section "main".
            section = std::string(Trim(trimmed.substr(1, trimmed.size() - 2)));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // The key is trimmed, but the value is kept as written after the first '=': "gain = 5"
        // stores key "gain" with value " 5".
        result.Set(section, Trim(line.substr(0, equals)), line.substr(equals + 1));
    }
    return result;
}

std::string ProfileSections::ToText() const {
    std::string text;
    for (const Section& s : sections_) {
        if (s.entries.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += '\n';
        }
        text += '[' + s.name + "]\n";
        for (const auto& [k, v] : s.entries) {
            text += k + '=' + v + '\n';
        }
    }
    return text;
}

}  // namespace corvale
