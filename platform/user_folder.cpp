/*
 * Builds the per-user folder path from environment variables and creates the directories along it,
 * ignoring failures.
 */
#include "platform/user_folder.h"

#include <filesystem>
#include <system_error>

namespace corvale {

namespace {

std::filesystem::path DocumentsFolder(const Environment& environment) {
    if (const auto documents = environment("XDG_DOCUMENTS_DIR")) {
        return std::filesystem::path(*documents);
    }
    // With HOME unset the path becomes ./Documents.
    const std::string home = environment("HOME").value_or(".");
    return std::filesystem::path(home) / "Documents";
}

}  // namespace

bool EnsureDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Errors go to the error code and are never thrown; a directory that already existed also
    // gives true.
    return std::filesystem::is_directory(path, error);
}

std::string UserFolderPath(const Environment& environment) {
    const std::filesystem::path documents = DocumentsFolder(environment);
    EnsureDirectory(documents.string());
    const std::string folder = (documents / "Corvale").string();
    EnsureDirectory(folder);
    return folder;
}

}  // namespace corvale
