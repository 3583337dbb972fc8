#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simulator/alpaca/alpaca_server.h"
#include "simulator/sim_observatory_options.h"

namespace corvale::sim {

inline constexpr int kSimscopeDefaultPort = 11111;

// The command line of corvale-simscope: the sky (the observatory's settings, `mount` and
// `camera` among them) and how it is served.
struct SimscopeOptions : SimObservatoryOptions {
    AlpacaServerOptions server;
    std::optional<std::string> truthLog;  // CSV of the truth at 10 Hz of simulated time
    bool summary = false;                 // print the RMS of the true pointing error at exit
    double summaryWindowSeconds = 0;      // the last this many seconds; 0: the whole run
    bool help = false;
};

// Parses `--port N`, `--bind ADDRESS`, `--discovery-port N` (-1 for none), `--sim key=value`
// (repeatable; the keys of the headless runner and the observatory's own), `--truth-log FILE`,
// `--summary`, `--summary-window SECONDS` and `--help`. False with a reason on anything else.
bool ParseSimscopeArguments(const std::vector<std::string>& arguments, SimscopeOptions& options,
                            std::string* error);

std::string SimscopeUsage();

}  // namespace corvale::sim
