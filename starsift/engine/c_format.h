#pragma once

#include <string>

namespace starsift {

// printf-style text in the "C" locale ('.' as decimal point) whatever locale the host
// process has installed; file contents must not change with the user's locale.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace starsift
