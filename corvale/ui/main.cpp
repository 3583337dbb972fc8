/*
 * Starts the headless runner, writing to standard output and error, when any argument equals
 * --headless; otherwise starts the window application with argc and argv unchanged.
 */
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "corvale/headless/headless_runner.h"
#include "corvale/ui/window_app.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::find(arguments.begin(), arguments.end(), "--headless") != arguments.end()) {
        return corvale::RunHeadless(arguments, std::cout, std::cerr);
    }
    return corvale::RunWindowApp(argc, argv);
}
