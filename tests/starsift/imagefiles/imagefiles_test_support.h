#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "starsift/imagefiles/headless_gui.h"

namespace starsift::testing {

// A private folder under the system's temporary directory, removed afterwards.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("starsift-imagefiles-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The one Qt application of the test program (offscreen), kept until the process ends.
inline void EnsureGui() {
    static HeadlessGuiApplication* gui = new HeadlessGuiApplication();
    (void)gui;
}

}  // namespace starsift::testing
