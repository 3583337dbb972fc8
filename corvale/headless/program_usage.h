#pragma once

#include <string>

namespace corvale {

// `corvale --help`: the window's command line, then the headless runner's options.
std::string CorvaleUsage();

}  // namespace corvale
