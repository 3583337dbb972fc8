#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "corvale/mount/alpaca_client.h"
#include "corvale/mount/indi_telescope.h"
#include "corvale/mount/telescope_driver.h"
#include "platform/clock.h"

namespace corvale {

namespace sim {
class SimMount;
}

// Makes the driver that a driver address names; null with a reason when it cannot (not an
// address, or a backend that is not available). Creating a driver does not connect it.
using TelescopeDriverFactory =
    std::function<std::unique_ptr<TelescopeDriver>(const std::string& address, std::string* error)>;

// What the real backends need.
struct DriverBackends {
    const Clock* clock = nullptr;        // INDI pulse timing and sidereal time
    sim::SimMount* simulator = nullptr;  // the in-process mount behind sim://, if any
    std::function<void(std::uint32_t ms)> simulatorWait;  // blocks for synchronous sim pulses
    std::mutex* simulatorLock = nullptr;  // held for every access to `simulator`, when given
    AlpacaTimeouts alpaca;
    IndiTimeouts indi;
    std::uint32_t alpacaClientId = 1;
};

TelescopeDriverFactory MakeTelescopeDriverFactory(DriverBackends backends);

// This process's Alpaca ClientID (1..65535).
std::uint32_t ProcessAlpacaClientId();

}  // namespace corvale
