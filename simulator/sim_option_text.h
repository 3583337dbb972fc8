#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale::sim {

// Reading of "key=value" option texts: blanks around the text do not count, numbers are
// finite decimal numbers (an optional leading '+'), flags are 1/0, true/false, yes/no, on/off
// in any letter case.
std::string_view TrimOptionText(std::string_view text);
std::string LowerOptionText(std::string_view text);
std::optional<double> ParseOptionNumber(std::string_view text);
std::optional<bool> ParseOptionFlag(std::string_view text);

}  // namespace corvale::sim
