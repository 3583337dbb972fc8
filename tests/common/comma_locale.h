#pragma once

#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvale::testing {

// Switches LC_NUMERIC to a locale whose decimal point is ',' for the lifetime of the object,
// building that locale with localedef in a temporary folder (no installed locale needed).
// Active() is false when the machine cannot build it.
class CommaLocale {
public:
    CommaLocale() {
        folder_ =
            std::filesystem::temp_directory_path() / ("corvale-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        const auto source = folder_ / "comma";
        std::ofstream(source) << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep "
                                 "\"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
        const std::string command = "localedef -c -i '" + source.string() + "' -f UTF-8 '" +
                                    (folder_ / "comma.UTF-8").string() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());
        setenv("LOCPATH", folder_.c_str(), 1);
        active_ = setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr;
        if (active_) {
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", 1.5);
            active_ = std::string(text) == "1,5";
        }
    }
    ~CommaLocale() {
        setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool Active() const { return active_; }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

}  // namespace corvale::testing
