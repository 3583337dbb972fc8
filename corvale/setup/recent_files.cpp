/*
 * Keeps the recent-file list in memory and mirrors it to the profile keys File1..File4. The
 * constructor loads those keys, Add reorders and trims the vector, and Store rewrites every slot.
 */
#include "corvale/setup/recent_files.h"

#include <algorithm>

namespace corvale {

namespace {

std::string KeyOf(std::size_t index) {
    return "File" + std::to_string(index + 1);
}

}  // namespace

RecentFileList::RecentFileList(ProfileStore& store) : store_(store) {
    for (std::size_t i = 0; i < kCapacity; ++i) {
        const auto value = store_.Read(kSection, KeyOf(i));
        // Empty values and repeats are skipped, so gaps close up. For example, A, empty, A, B
        // loads as A, B.
        if (value && !value->empty() &&
            std::find(entries_.begin(), entries_.end(), *value) == entries_.end()) {
            entries_.push_back(*value);
        }
    }
}

bool RecentFileList::Add(std::string_view path) {
    if (path.empty()) {
        return true;
    }
    const auto existing = std::find(entries_.begin(), entries_.end(), path);
    if (existing != entries_.end()) {
        entries_.erase(existing);
    }
    entries_.insert(entries_.begin(), std::string(path));
    if (entries_.size() > kCapacity) {
        entries_.resize(kCapacity);
    }
    return Store();
}

std::optional<std::string> RecentFileList::First() const {
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.front();
}

bool RecentFileList::Store() {
    bool ok = true;
    for (std::size_t i = 0; i < kCapacity; ++i) {
        if (i < entries_.size()) {
            // `&& ok` sits on the right so that every slot is still written after a failure. Slots
            // past the list are removed so that stale names cannot reload.
            ok = store_.Write(kSection, KeyOf(i), entries_[i]) && ok;
        } else {
            ok = store_.Remove(kSection, KeyOf(i)) && ok;
        }
    }
    return ok;
}

}  // namespace corvale
