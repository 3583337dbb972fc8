#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace starsift {

// What the engine needs from its host: a millisecond clock, the documents folder that holds
// the hot pixel file, the directory for the files it writes, and the random seed.
struct EngineEnvironment {
    std::function<uint32_t()> milliseconds;
    std::optional<std::filesystem::path> documentsFolder;
    std::filesystem::path outputDirectory;  // empty: the current directory
    uint32_t randomSeed = 1;
};

// $XDG_DOCUMENTS_DIR, else $HOME/Documents; empty when neither is known.
std::optional<std::filesystem::path> DefaultDocumentsFolder();

// The system millisecond counter, the documents folder above, the current directory.
EngineEnvironment DefaultEngineEnvironment();

}  // namespace starsift
