#pragma once

#include <string>
#include <string_view>

namespace corvale {

// A setup file name as typed or passed on a command line, without the blanks, line breaks and
// double quotes around it. Everything inside is kept.
std::string CleanSetupName(std::string_view name);

// The setup file name as the main window shows it: the last 40 characters of a longer name,
// "NoFile" for none.
std::string SetupNameForDisplay(std::string_view fileName);

}  // namespace corvale
