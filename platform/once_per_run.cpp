/*
 * Records each key whose box was shown; Show stays silent for a known key until Rearm erases it.
 */
#include "platform/once_per_run.h"

namespace corvale {

bool OncePerRun::Show(Prompt& prompt, std::string_view key, PromptKind kind,
                      std::string_view text) {
    // A repeat is silent even when its text differs.
    if (!shown_.emplace(key).second) {
        return false;
    }
    prompt.Show(kind, text);
    return true;
}

void OncePerRun::Rearm(std::string_view key) {
    const auto it = shown_.find(key);
    if (it != shown_.end()) {
        shown_.erase(it);
    }
}

bool OncePerRun::WasShown(std::string_view key) const {
    return shown_.find(key) != shown_.end();
}

}  // namespace corvale
