#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale {

// Ordered sections of key/value pairs: the content of a profile, and its INI text form.
class ProfileSections {
public:
    const std::string* Find(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);
    bool Erase(std::string_view section, std::string_view key);

    // INI text: "[section]" lines followed by "key=value" lines. Parsing skips blank lines,
    // comments (';' or '#') and lines without '='; keys and section names are trimmed.
    static ProfileSections Parse(std::string_view text);
    std::string ToText() const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };

    std::vector<Section> sections_;
};

}  // namespace corvale
