/*
 * Keeps profile values in memory and mirrors them to an INI file. The constructor loads the whole
 * file once and Read serves from memory. Every accepted Write, and every Remove that erases
 * something, rewrites the file through ReplaceFileContents.
 */
#include "platform/ini_profile_store.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/user_folder.h"

namespace corvale {

namespace {

bool IsSingleLine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

IniProfileStore::IniProfileStore(std::string path) : path_(std::move(path)) {
    // A missing or unreadable file leaves sections_ empty; the file is created only by the first
    // save.
    std::ifstream in(path_, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        sections_ = ProfileSections::Parse(text.str());
    }
}

std::string IniProfileStore::DefaultPath(const Environment& environment) {
    std::filesystem::path base;
    const auto configHome = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, and without HOME the base becomes "./.config".
    if (configHome && std::filesystem::path(*configHome).is_absolute()) {
        base = *configHome;
    } else {
        base = std::filesystem::path(environment("HOME").value_or(".")) / ".config";
    }
    return (base / "Corvale" / "Corvale.conf").string();
}

std::optional<std::string> IniProfileStore::Read(std::string_view section,
                                                 std::string_view key) const {
    const std::string* value = sections_.Find(section, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

bool IniProfileStore::Write(std::string_view section, std::string_view key,
                            std::string_view value) {
    // Line breaks in any part, or '=' in the key, are refused before memory or the file change.
    if (!IsSingleLine(section) || !IsSingleLine(key) || !IsSingleLine(value) ||
        key.find('=') != std::string_view::npos) {
        return false;
    }
    // The change stays in memory even when Save returns false.
    sections_.Set(section, key, value);
    return Save();
}

bool IniProfileStore::Remove(std::string_view section, std::string_view key) {
    // Removing a key that is not there succeeds without rewriting the file.
    if (!sections_.Erase(section, key)) {
        return true;
    }
    return Save();
}

bool IniProfileStore::Save() const {
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) {
        // The result is not checked; if the folder cannot be made, ReplaceFileContents fails to
        // create its temporary file and reports that.
        EnsureDirectory(folder.string());
    }
    return ReplaceFileContents(path_, sections_.ToText());
}

}  // namespace corvale
