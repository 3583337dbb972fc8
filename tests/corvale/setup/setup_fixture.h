/*
 * Provides shared test helpers and a fixture. Each test gets its own temporary folder with a user
 * folder inside, a debug log there, a virtual clock, a recording prompt and a virtual working
 * directory starting at the temporary folder. All of these are wired into one SetupModel. The
 * helpers read files back as text or lines and match log lines by their endings.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/working_directory.h"
#include "tests/platform/temp_folder.h"

namespace corvale::test {

inline std::string DataFile(const std::string& name) {
    // CORVALE_SETUP_TEST_DATA is a compile-time definition naming the test data folder.
    return std::string(CORVALE_SETUP_TEST_DATA) + "/" + name;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline yields no empty last element; a carriage return before a newline stays in
    // the line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A setup model in a temporary user folder, with a virtual clock, a recording prompt and a
// virtual working directory.
class SetupFixture : public ::testing::Test {
protected:
    // Runs after every member is built, so the model is constructed before the user folder exists.
    SetupFixture() { std::filesystem::create_directories(userFolder); }

    std::string LogText() const { return ReadFile(log.Path()); }
    std::vector<std::string> LogLines() const { return Lines(LogText()); }

    // True when the log holds a line ending in " : " + text.
    bool Logged(const std::string& text) const {
        for (const std::string& line : LogLines()) {
            const std::string tail = " : " + text;
            // Compares only the tail after the time stamp, so a line matches whatever its stamp.
            if (line.size() >= tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
                return true;
            }
        }
        return false;
    }

    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = temp / name;
        WriteFile(path, content);
        return path;
    }

    // Declaration order is construction order: temp must come before userFolder, and the log,
    // prompt and working directory before model, which takes references to them.
    TempFolder temp;
    std::string userFolder = temp / "Documents/Corvale";
    VirtualClock clock;
    DebugLog log{DebugLog::PathIn(userFolder), clock};
    RecordingPrompt prompt;
    VirtualWorkingDirectory workingDirectory{temp.Path()};
    SetupModel model{log, prompt, workingDirectory, userFolder};
};

}  // namespace corvale::test
