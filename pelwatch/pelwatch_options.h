#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvale::pelwatch {

// The command line: pelwatch [--bind ADDRESS] [--port N] [--headless --alarm-command CMD].
struct PelwatchOptions {
    bool help = false;
    bool version = false;
    bool headless = false;
    std::string bindAddress = "0.0.0.0";  // every local address: broadcasts must arrive
    std::optional<int> port;              // none: the stored "Port"
    // Words of the command run on an alarm in a headless run; empty: none.
    std::vector<std::string> alarmCommand;
};

// Reads the arguments after the program name; options take their value as the next argument
// or after '='. False with a reason for an unknown option or a missing or bad value.
bool ParsePelwatchArguments(const std::vector<std::string>& arguments, PelwatchOptions& options,
                            std::string* error);

// Splits an alarm command into words at blanks. There is no shell: no quoting, no variables,
// no wildcards, no redirection; the first word is the program, looked up in PATH.
std::vector<std::string> SplitCommandWords(const std::string& command);

std::string PelwatchUsage();
std::string PelwatchVersion();

}  // namespace corvale::pelwatch
