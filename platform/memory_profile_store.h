#pragma once

#include "platform/profile_sections.h"
#include "platform/profile_store.h"

namespace corvale {

// Profile held in memory only (tests, runs that must not touch the user's settings).
class MemoryProfileStore final : public ProfileStore {
public:
    std::optional<std::string> Read(std::string_view section, std::string_view key) const override;
    bool Write(std::string_view section, std::string_view key, std::string_view value) override;
    bool Remove(std::string_view section, std::string_view key) override;

private:
    ProfileSections sections_;
};

}  // namespace corvale
