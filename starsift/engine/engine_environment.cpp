/*
 * Builds the default host environment: a steady-clock millisecond counter and a documents folder
 * taken from environment variables, with the output directory left empty.
 */
#include "engine_environment.h"

#include <chrono>
#include <cstdlib>

namespace starsift {

std::optional<std::filesystem::path> DefaultDocumentsFolder() {
    // A set but empty variable is skipped just like an unset one.
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents && *documents) {
        return std::filesystem::path(documents);
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / "Documents";
    }
    return std::nullopt;
}

EngineEnvironment DefaultEngineEnvironment() {
    EngineEnvironment environment;
    environment.milliseconds = [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Truncated to 32 bits, so the counter wraps after about 49.7 days; steady_clock's epoch
        // is unspecified, so the absolute value carries no meaning.
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    };
    environment.documentsFolder = DefaultDocumentsFolder();
    return environment;
}

}  // namespace starsift
