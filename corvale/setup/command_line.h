#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvale {

// The program's arguments (after its own name and options) as one command line: the whole
// command line is one setup file name, so a path with blanks may arrive split.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The setup file named by a command line: surrounding blanks go, then one leading and one
// trailing double quote. Empty when the command line names nothing.
std::string SetupPathFromCommandLine(std::string_view commandLine);

}  // namespace corvale
