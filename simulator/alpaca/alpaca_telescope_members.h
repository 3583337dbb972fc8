#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/alpaca/alpaca_device.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/sim_mount.h"

namespace corvale::sim {

enum class AlpacaParamType { kBool, kInt32, kDouble, kText };

struct AlpacaParam {
    const char* key;  // exact spelling
    AlpacaParamType type;
};

// A member's parameter values once read: numbers in the order of its parameters, its one
// boolean, its texts in order.
struct AlpacaMemberArgs {
    std::vector<double> numbers;
    bool flag = false;
    std::vector<std::string> texts;
};

struct AlpacaTelescopeContext {
    SimMount& mount;
    AlpacaTelescopeState& state;
};

using AlpacaTelescopeHandler = AlpacaResponse (*)(AlpacaTelescopeContext&, const AlpacaMemberArgs&);

// One member of the telescope interface as this device answers it.
struct AlpacaTelescopeMember {
    const char* name;  // ASCOM spelling; the path is its lower case
    bool isPut;
    bool needsConnection;  // answered "not connected" first while the mount is disconnected
    std::vector<AlpacaParam> params;
    AlpacaTelescopeHandler handler;  // null: not implemented
};

// The reply of a mount member that answers nothing but success or an error.
AlpacaResponse AlpacaFromSimError(const SimError& error);

// The member a request path names; null when the interface has no such member for the verb.
const AlpacaTelescopeMember* FindAlpacaTelescopeMember(std::string_view path, bool isPut);

// Reads the member's parameters; an HTTP 400 naming the first that is missing or unreadable.
std::optional<AlpacaResponse> ReadAlpacaMemberArgs(const AlpacaTelescopeMember& member,
                                                   const AlpacaRequest& request,
                                                   AlpacaMemberArgs& args);

}  // namespace corvale::sim
