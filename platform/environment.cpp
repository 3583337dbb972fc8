/*
 * Provides environment lookups as callables: one reads the process environment, with a
 * password-database fallback for HOME, and the other serves a fixed map.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvale {

namespace {

std::optional<std::string> HomeFromPasswordDatabase() {
    // sysconf gives -1 when the limit is indeterminate, and a fixed buffer size is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) {
        size = 16384;
    }
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry; an empty home directory
    // is treated as missing too.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(result->pw_dir);
}

}  // namespace

Environment ProcessEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const std::string key(name);
        const char* value = std::getenv(key.c_str());
        if (value != nullptr && value[0] != '\0') {
            return std::string(value);
        }
        if (key == "HOME") {
            return HomeFromPasswordDatabase();
        }
        return std::nullopt;
    };
}

Environment FixedEnvironment(std::map<std::string, std::string, std::less<>> variables) {
    // std::less<> lets find take the string_view without building a string. An empty value reads
    // as absent, as it does for the process environment.
    return [vars = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end() || it->second.empty()) {
            return std::nullopt;
        }
        return it->second;
    };
}

}  // namespace corvale
