/*
 * Builds the function that turns a driver address string into an unconnected telescope driver. It
 * chooses the Alpaca, INDI or simulator class by the parsed kind and passes each the matching
 * parts of the captured DriverBackends.
 */
#include "corvale/mount/driver_factory.h"

#include <unistd.h>

#include "corvale/mount/alpaca_telescope.h"
#include "corvale/mount/driver_address.h"
#include "corvale/mount/sim_telescope.h"

namespace corvale {

std::uint32_t ProcessAlpacaClientId() {
    // getpid modulo 65535 lies in 0..65534, so adding 1 keeps the ID in 1..65535. For example, pid
    // 70000 gives 4466.
    return static_cast<std::uint32_t>(::getpid()) % 65535u + 1u;
}

TelescopeDriverFactory MakeTelescopeDriverFactory(DriverBackends backends) {
    // The lambda holds its own copy of the struct, but the clock, simulator and lock it points to
    // stay shared.
    return [backends](const std::string& text,
                      std::string* error) -> std::unique_ptr<TelescopeDriver> {
        std::string ignored;
        // Points error at a local string when the caller passed null, so the later *error
        // assignments need no null check.
        error = error != nullptr ? error : &ignored;
        const auto address = ParseDriverAddress(text, error);
        if (!address) {
            return nullptr;
        }
        // Alpaca always has a backend. INDI needs a clock and the simulator needs a mount, and
        // otherwise the call returns null with a reason. A kind outside these three cases falls
        // through to "unknown driver kind".
        switch (address->kind) {
            case DriverKind::kAlpaca:
                return std::make_unique<AlpacaTelescope>(address->host, address->port,
                                                         address->deviceNumber, backends.alpaca,
                                                         backends.alpacaClientId);
            case DriverKind::kIndi:
                if (backends.clock == nullptr) {
                    *error = "INDI telescopes are not available here";
                    return nullptr;
                }
                return std::make_unique<IndiTelescope>(address->host, address->port,
                                                       address->deviceName, *backends.clock,
                                                       backends.indi);
            case DriverKind::kSimulator:
                if (backends.simulator == nullptr) {
                    *error = "the simulated mount is not running";
                    return nullptr;
                }
                return std::make_unique<SimTelescope>(*backends.simulator, backends.simulatorWait,
                                                      backends.simulatorLock);
        }
        *error = "unknown driver kind";
        return nullptr;
    };
}

}  // namespace corvale
