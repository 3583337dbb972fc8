#pragma once

#include <cstdarg>
#include <string>

namespace corvale {

// printf-style formatting that always uses the "C" locale ('.' as decimal point), whatever
// locale the GUI toolkit has installed. Files and datagrams are written with it.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatC(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace corvale
