/*
 * Holds a fixed table of named simulated sessions and looks one up by name. The table is built
 * once, on first use, and lives until the program ends, so a pointer returned by the lookup stays
 * valid.
 */
#include "corvale/headless/scenario.h"

namespace corvale {

const std::vector<Scenario>& Scenarios() {
    // Each entry gives a name, a description and simulator settings, then the three flip flags.
    // Only "flip" sets those flags, all to true; the other entries keep the default of false.
    static const std::vector<Scenario> scenarios = {
        {"periodic",
         "periodic error of 10\" over 480 s, seeing 1\" RMS",
         {"pe_amplitude=10", "pe_period=480", "seeing=1"}},
        {"easy",
         "a well-behaved mount: no periodic error, no drift, seeing 0.5\" RMS",
         {"pe_amplitude=0", "seeing=0.5"}},
        {"drift",
         "periodic error 10\"/480 s with drift 3\"/min in RA and 2\"/min in Dec",
         {"pe_amplitude=10", "pe_period=480", "drift_ra=3", "drift_dec=2", "seeing=1"}},
        {"backlash",
         "periodic error 10\"/480 s, 10\" declination backlash, Dec drift 1\"/min",
         {"pe_amplitude=10", "pe_period=480", "dec_backlash=10", "drift_dec=1", "seeing=1"}},
        {"flip",
         "calibrate east of the pier, flip to the west side (picture turned, Dec reversed), "
         "then guide on the same calibration",
         {"pe_amplitude=10", "pe_period=480", "seeing=1", "dec_reversed_on_west_pier=true"},
         true,
         true,
         true},
        {"reversed",
         "mirrored camera at 290 degrees on a mount with both axes wired reversed",
         {"pe_amplitude=10", "pe_period=480", "seeing=1", "parity=mirrored", "rotation=290",
          "reverse_ra=true", "reverse_dec=true"}},
    };
    return scenarios;
}

// The comparison is exact and case-sensitive, so "Periodic" finds nothing. The search returns the
// first entry whose name matches.
const Scenario* FindScenario(std::string_view name) {
    for (const Scenario& scenario : Scenarios()) {
        if (scenario.name == name) {
            return &scenario;
        }
    }
    return nullptr;
}

}  // namespace corvale
