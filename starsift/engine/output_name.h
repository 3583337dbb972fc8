#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace starsift {

struct OutputName {
    std::string fileName;   // relative name, the first that does not exist yet
    std::string timeStamp;  // "HH:MM:SS MM/DD/YY" (local time first)
};

// prefix + user + "_" + scope reduced to letters, digits and underscores, then
// "_YYMMDD_n" + extension with the smallest n >= 1 whose file does not exist in directory.
OutputName MakeOutputName(std::string_view prefix, std::string_view userName,
                          std::string_view scopeDesc, std::string_view extension,
                          const std::filesystem::path& directory, std::time_t now);

}  // namespace starsift
