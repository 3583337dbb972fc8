/*
 * Works out, from the executable's folder, where the help PDF and the GStreamer plugins of an
 * installation are, using relative paths from the build configuration.
 */
#include "platform/install_layout.h"

#include <filesystem>
#include <system_error>

#include "corvale_build_info.h"

namespace corvale {

namespace {

constexpr const char* kHelpDocumentName = "Corvale.pdf";

std::string Under(const std::string& folder, const char* relative) {
    // lexically_normal folds "." and ".." parts without touching the file system.
    return (std::filesystem::path(folder) / relative).lexically_normal().string();
}

}  // namespace

std::string ExecutableFolder() {
    std::error_code error;
    // /proc/self/exe is the Linux link to the running binary; on any error the folder comes back
    // empty.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return executable.parent_path().string();
}

std::vector<std::string> HelpDocumentPaths(const std::string& executableFolder) {
    if (executableFolder.empty()) {
        // Without a folder, only the bare name is offered.
        return {kHelpDocumentName};
    }
    const std::filesystem::path docFolder = Under(executableFolder, CORVALE_BIN_TO_DOCDIR);
    return {Under(executableFolder, kHelpDocumentName), (docFolder / kHelpDocumentName).string()};
}

std::string InstalledPluginFolder(const std::string& executableFolder) {
    if (executableFolder.empty()) {
        return {};
    }
    return Under(executableFolder, CORVALE_BIN_TO_PLUGINDIR);
}

}  // namespace corvale
