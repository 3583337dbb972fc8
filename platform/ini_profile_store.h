#pragma once

#include <string>

#include "platform/environment.h"
#include "platform/profile_sections.h"
#include "platform/profile_store.h"

namespace corvale {

// Profile kept in an INI file. The file is read once at construction and rewritten whole
// (atomically) on every change; a missing or unreadable file starts an empty profile.
class IniProfileStore final : public ProfileStore {
public:
    explicit IniProfileStore(std::string path);

    // "$XDG_CONFIG_HOME/Corvale/Corvale.conf", else "~/.config/Corvale/Corvale.conf".
    static std::string DefaultPath(const Environment& environment);

    std::optional<std::string> Read(std::string_view section, std::string_view key) const override;
    bool Write(std::string_view section, std::string_view key, std::string_view value) override;
    bool Remove(std::string_view section, std::string_view key) override;

    const std::string& Path() const { return path_; }

private:
    bool Save() const;

    std::string path_;
    ProfileSections sections_;
};

}  // namespace corvale
