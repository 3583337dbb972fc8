#pragma once

#include <optional>
#include <string>

#include "platform/environment.h"

namespace corvale {

// "$XDG_RUNTIME_DIR/corvale/remote.sock": where Corvale listens for remote commands and where
// corvale-remote looks for it. nullopt when XDG_RUNTIME_DIR is not set.
std::optional<std::string> DefaultRemoteSocketPath(const Environment& environment);

}  // namespace corvale
