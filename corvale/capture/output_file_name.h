#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/calendar_time.h"

namespace corvale {

struct OutputFileName {
    std::filesystem::path path;  // in the directory given, the first that does not exist yet
    std::string timeStamp;       // "HH:MM:SS MM/DD/YY" of the local time given
};

// The naming rule the filter uses for its files too: prefix + user + "_" + scope, each reduced
// to letters, digits and underscores, then "_YYMMDD_n" + extension with the smallest n >= 1
// whose file does not exist in |directory| (empty: the current directory).
OutputFileName MakeOutputName(std::string_view prefix, std::string_view userName,
                              std::string_view scopeDesc, std::string_view extension,
                              const std::filesystem::path& directory, const CalendarTime& local);

}  // namespace corvale
