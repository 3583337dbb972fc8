#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvale::test {

// Switches the process to a locale whose decimal separator is a comma, as a GUI toolkit does
// for a German user, and back to "C" at the end. When the machine has no such locale, one is
// compiled into `scratchFolder` (this takes a second). Active() is false when neither works.
class CommaLocale {
public:
    explicit CommaLocale(const std::string& scratchFolder) {
        active_ = Try();
        if (!active_) {
            const std::string command =
                "localedef -i de_DE -f UTF-8 '" + scratchFolder + "/de_DE.UTF-8' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                const char* previous = std::getenv("LOCPATH");
                hadLocPath_ = previous != nullptr;
                previousLocPath_ = hadLocPath_ ? previous : "";
                setenv("LOCPATH", scratchFolder.c_str(), 1);
                changedLocPath_ = true;
                active_ = Try();
            }
        }
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        if (changedLocPath_) {
            if (hadLocPath_) {
                setenv("LOCPATH", previousLocPath_.c_str(), 1);
            } else {
                unsetenv("LOCPATH");
            }
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool Active() const { return active_; }

private:
    static bool Try() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                char text[16];
                std::snprintf(text, sizeof text, "%.1f", 1.5);
                if (std::string(text) == "1,5") {
                    return true;
                }
            }
        }
        std::setlocale(LC_ALL, "C");
        return false;
    }

    bool active_ = false;
    bool changedLocPath_ = false;
    bool hadLocPath_ = false;
    std::string previousLocPath_;
};

}  // namespace corvale::test
