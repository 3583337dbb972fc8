/*
 * Entry point of starsift-measure: a version option is answered directly; otherwise the arguments
 * after the program name go to MeasureMain with the default engine environment and the standard
 * streams, and an allocation failure becomes exit status 1.
 */
#include <iostream>
#include <new>
#include <string_view>
#include <vector>

#include "corvale_build_info.h"
#include "starsift/measure/measure_tool.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (corvale_build::AnswerVersionOption(argc, argv, "starsift-measure", std::cout)) {
        return 0;
    }
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        return starsift::measure::MeasureMain(args, starsift::DefaultEngineEnvironment(), std::cout,
                                              std::cerr);
    } catch (const std::bad_alloc&) {
        // Frame buffers follow the frame size; a size beyond the machine's memory ends here.
        std::cerr << "starsift-measure: not enough memory for frames of this size\n";
        return starsift::measure::kExitBadInput;
    }
}
