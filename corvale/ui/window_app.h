#pragma once

#include <string>
#include <vector>

namespace corvale {

// The corvale program with its window: a setup file may be named on the command line (the
// whole rest of the line is one name). Returns the exit status.
int RunWindowApp(int argc, char** argv);

// The setup file named on a command line: the arguments that are not options, joined by
// blanks; empty when there are none.
std::string CommandLineSetupName(const std::vector<std::string>& arguments);

}  // namespace corvale
