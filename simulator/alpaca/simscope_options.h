#pragma once

#include <string>
#include <vector>

#include "simulator/alpaca/alpaca_server.h"
#include "simulator/sim_mount_options.h"

namespace corvale::sim {

inline constexpr int kSimscopeDefaultPort = 11111;

// The command line of corvale-simscope.
struct SimscopeOptions {
    AlpacaServerOptions server;
    SimMountOptions mount;
    bool help = false;
};

// Parses `--port N`, `--bind ADDRESS`, `--discovery-port N` (-1 for none), `--sim key=value`
// (repeatable) and `--help`. False with a reason on anything else.
bool ParseSimscopeArguments(const std::vector<std::string>& arguments, SimscopeOptions& options,
                            std::string* error);

std::string SimscopeUsage();

}  // namespace corvale::sim
