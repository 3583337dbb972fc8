#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "corvale/headless/headless_runner.h"
#include "corvale/headless/program_usage.h"
#include "corvale/ui/window_app.h"
#include "corvale_build_info.h"

int main(int argc, char** argv) {
    if (corvale_build::AnswerVersionOption(argc, argv, "corvale", std::cout)) {
        return 0;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments == std::vector<std::string>{"--help"}) {
        std::cout << corvale::CorvaleUsage();
        return 0;
    }
    if (std::find(arguments.begin(), arguments.end(), "--headless") != arguments.end()) {
        return corvale::RunHeadless(arguments, std::cout, std::cerr);
    }
    return corvale::RunWindowApp(argc, argv);
}
