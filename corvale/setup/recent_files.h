#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_store.h"

namespace corvale {

// The four most recent setup files, most recent first, kept in the per-user profile (section
// "Recent File List", keys "File1" to "File4"). Every change is stored at once.
class RecentFileList {
public:
    static constexpr std::size_t kCapacity = 4;
    static constexpr std::string_view kSection = "Recent File List";

    // Reads the list from `store`, which must outlive it.
    explicit RecentFileList(ProfileStore& store);

    // Puts `path` at the top: a name already in the list moves up, a fifth pushes out the
    // oldest. An empty name is ignored. False when the profile could not be written (the list
    // in memory has changed all the same).
    bool Add(std::string_view path);

    const std::vector<std::string>& Entries() const { return entries_; }

    // The most recent entry; none when the list is empty.
    std::optional<std::string> First() const;

private:
    bool Store();

    ProfileStore& store_;
    std::vector<std::string> entries_;
};

}  // namespace corvale
