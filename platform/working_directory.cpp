/*
 * Resolves relative paths against a working directory, held either by the process or in memory.
 */
#include "platform/working_directory.h"

#include <filesystem>
#include <system_error>

namespace corvale {

std::string WorkingDirectory::Resolve(const std::string& path) const {
    const std::filesystem::path p(path);
    if (path.empty() || p.is_absolute()) {
        // An empty path stays empty rather than becoming the current directory.
        return path;
    }
    return (std::filesystem::path(Current()) / p).string();
}

bool ProcessWorkingDirectory::Change(const std::string& path) {
    std::error_code error;
    std::filesystem::current_path(path, error);
    // The error-code overload reports failure as false instead of throwing.
    return !error;
}

std::string ProcessWorkingDirectory::Current() const {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::string() : current.string();
}

bool VirtualWorkingDirectory::Change(const std::string& path) {
    const std::string target = Resolve(path);
    std::error_code error;
    // The target is checked on the real filesystem.
    if (target.empty() || !std::filesystem::is_directory(target, error)) {
        return false;
    }
    // Stored normalised, so /data/logs/../img becomes /data/img.
    current_ = std::filesystem::path(target).lexically_normal().string();
    return true;
}

}  // namespace corvale
