// corvale-simscope: the simulated mount served as an Alpaca telescope, on loopback unless told
// otherwise. Runs until SIGINT or SIGTERM.

#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "corvale/platform/system_clock.h"
#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/alpaca/simscope_options.h"
#include "simulator/sim_mount.h"

int main(int argc, char** argv) {
    using namespace corvale::sim;
    SimscopeOptions options;
    std::string error;
    if (!ParseSimscopeArguments(std::vector<std::string>(argv + 1, argv + argc), options, &error)) {
        std::cerr << "corvale-simscope: " << error << "\n" << SimscopeUsage();
        return 2;
    }
    if (options.help) {
        std::cout << SimscopeUsage();
        return 0;
    }

    // Signals are taken by sigwait below, so the server threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    corvale::SystemClock clock;
    SimMount mount(clock, options.mount);
    std::mutex mountLock;
    AlpacaTelescopeDevice telescope(mount, mountLock);
    AlpacaServer server({&telescope});
    if (!server.Start(options.server, &error)) {
        std::cerr << "corvale-simscope: " << error << "\n";
        return 1;
    }
    std::cout << "corvale-simscope: telescope/0 at http://" << options.server.bindAddress << ":"
              << server.Port();
    if (options.server.discoveryPort >= 0) {
        std::cout << ", discovery on " << options.server.bindAddress << ":"
                  << server.DiscoveryPort();
    }
    std::cout << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    std::cout << "corvale-simscope: stopped" << std::endl;
    return 0;
}
