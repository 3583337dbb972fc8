/*
 * Builds a dated, numbered output file name that does not exist yet, plus a local-time stamp. The
 * prefix, user and scope text keep only letters, digits and underscores, and a counter climbs from
 * 1 until the path is free.
 */
#include "output_name.h"

#include <cctype>
#include <cstdio>
#include <system_error>

namespace starsift {
namespace {

std::string KeepNameCharacters(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '_') {
            kept.push_back(c);
        }
    }
    return kept;
}

}  // namespace

OutputName MakeOutputName(std::string_view prefix, std::string_view userName,
                          std::string_view scopeDesc, std::string_view extension,
                          const std::filesystem::path& directory, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    const std::string stem = KeepNameCharacters(prefix) + KeepNameCharacters(userName) + "_" +
                             KeepNameCharacters(scopeDesc);
    char date[32];
    // tm_year counts from 1900, so % 100 gives the two-digit year (e.g. 124 gives 24). tm_mon
    // starts at 0, hence the + 1.
    std::snprintf(date, sizeof(date), "%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday);

    OutputName result;
    char stamp[96];
    std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d %02d/%02d/%02d", local.tm_hour,
                  local.tm_min, local.tm_sec, local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
    result.timeStamp = stamp;

    for (int n = 1;; ++n) {
        std::string name = stem + "_" + date + "_" + std::to_string(n) + std::string(extension);
        if (name.size() > 1023) {
            name.resize(1023);
        }
        std::error_code error;
        const std::filesystem::path candidate =
            directory.empty() ? std::filesystem::path(name) : directory / name;
        // An error from exists counts as a free name. At n == 1000000 the name is returned even if
        // the file exists, so the loop always ends.
        if (!std::filesystem::exists(candidate, error) || n == 1000000) {
            result.fileName = candidate.string();
            return result;
        }
    }
}

}  // namespace starsift
