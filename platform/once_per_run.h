#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/prompt.h"

namespace corvale {

// Bookkeeping for boxes shown only once per program run, or once per run of failures: the
// owner keeps one of these for as long as the run (or the failure streak) it counts.
class OncePerRun {
public:
    // Shows the box the first time `key` is seen and returns true; afterwards returns false
    // without showing anything until Rearm(key).
    bool Show(Prompt& prompt, std::string_view key, PromptKind kind, std::string_view text);

    // Lets the box of `key` be shown again (for "once per run of failures", after a success).
    void Rearm(std::string_view key);

    bool WasShown(std::string_view key) const;

private:
    std::set<std::string, std::less<>> shown_;
};

}  // namespace corvale
