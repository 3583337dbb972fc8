#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvale {

// Read access to environment variables, injectable so that tests never see the user's real
// home, documents or configuration folders.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment. An unset or empty variable reads as nullopt; HOME falls back to
// the password database.
Environment ProcessEnvironment();

// A fixed set of variables (for tests).
Environment FixedEnvironment(std::map<std::string, std::string, std::less<>> variables);

}  // namespace corvale
