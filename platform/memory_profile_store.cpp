/*
 * Profile store that keeps its sections in memory only.
 */
#include "platform/memory_profile_store.h"

namespace corvale {

std::optional<std::string> MemoryProfileStore::Read(std::string_view section,
                                                    std::string_view key) const {
    const std::string* value = sections_.Find(section, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

bool MemoryProfileStore::Write(std::string_view section, std::string_view key,
                               std::string_view value) {
    // Only the value is checked for line breaks; sections and keys are stored as given.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    sections_.Set(section, key, value);
    return true;
}

bool MemoryProfileStore::Remove(std::string_view section, std::string_view key) {
    // Always true, whether or not the key existed, since nothing has to be saved.
    sections_.Erase(section, key);
    return true;
}

}  // namespace corvale
