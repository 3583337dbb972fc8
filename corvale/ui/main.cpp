#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "corvale/headless/headless_runner.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::find(arguments.begin(), arguments.end(), "--headless") != arguments.end()) {
        return corvale::RunHeadless(arguments, std::cout, std::cerr);
    }
    std::cerr << "corvale: the window is not built yet; run a session without it with\n"
                 "  corvale --headless --simulate --calibrate --guide 600\n"
                 "(corvale --headless --help lists the options)\n";
    return corvale::kHeadlessUsage;
}
