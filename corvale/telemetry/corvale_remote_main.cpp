// corvale-remote: sends one remote command to the running Corvale.
#include <iostream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "corvale/telemetry/remote_cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return corvale::RunRemoteCli(arguments, corvale::ProcessEnvironment(), std::cout, std::cerr);
}
