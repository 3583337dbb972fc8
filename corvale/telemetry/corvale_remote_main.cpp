// corvale-remote: sends one remote command to the running Corvale.
#include <iostream>
#include <string>
#include <vector>

#include "corvale/telemetry/remote_cli.h"
#include "corvale_build_info.h"
#include "platform/environment.h"

// Takes one command and returns the exit status of the remote call.
int main(int argc, char** argv) {
    // A version request is answered first and ends the run with 0.
    if (corvale_build::AnswerVersionOption(argc, argv, "corvale-remote", std::cout)) {
        return 0;
    }
    // Drops the program name.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return corvale::RunRemoteCli(arguments, corvale::ProcessEnvironment(), std::cout, std::cerr);
}
