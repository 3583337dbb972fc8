#include <iostream>
#include <string_view>
#include <vector>

#include "starsift/measure/measure_tool.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return starsift::measure::MeasureMain(args, starsift::DefaultEngineEnvironment(), std::cout,
                                          std::cerr);
}
