#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "simulator/sim_camera.h"
#include "simulator/sim_mount.h"

namespace corvale::sim {

// The RMS of the true pointing error over a stretch of a run, arc-seconds. RA is measured on
// the sky (East positive), Dec North positive.
struct SimTruthSummary {
    double fromSeconds = 0;  // simulated time since the start of the run
    double toSeconds = 0;
    std::int64_t samples = 0;
    double raRms = 0;  // about zero: against a perfectly tracking mount
    double decRms = 0;
    double totalRms = 0;
    double raMean = 0;
    double decMean = 0;
    double raRmsAboutMean = 0;  // the wander, whatever constant offset the guider held
    double decRmsAboutMean = 0;
    double totalRmsAboutMean = 0;
};

// What only the simulator knows, written as CSV at a fixed rate of simulated time: the time,
// the mount's true pointing error against a perfectly tracking mount, and the guide pulses the
// mount received since the previous row ("E500 N120": direction and milliseconds).
//
//   time_s,ra_arcsec,dec_arcsec,pulses
//
// Rows are written only for times already past, so that every pulse that started before a row's
// time is in it. Not thread-safe: call it under the lock that guards the mount.
class SimTruthLog {
public:
    static constexpr std::int64_t kIntervalMs = 100;

    // `originMs`: time 0 of the run on the clock's process time base.
    SimTruthLog(const SimCamera& camera, std::int64_t originMs);

    // Where rows go (none by default); the header goes first. The stream must outlive the log.
    void SetOutput(std::ostream* out);

    // A pulse the mount accepted.
    void AddPulse(const SimPulseEvent& pulse);

    // Writes the rows of every time before `nowMs` that is not written yet and flushes.
    void CatchUp(std::int64_t nowMs);

    std::int64_t Rows() const { return static_cast<std::int64_t>(samples_.size()); }

    // The RMS over the last `windowSeconds` of the rows written (all rows for 0 or less).
    SimTruthSummary Summary(double windowSeconds) const;

private:
    struct Sample {
        double seconds = 0;
        double ra = 0;
        double dec = 0;
    };

    std::string PulsesUpTo(std::int64_t timeMs);

    const SimCamera& camera_;
    std::int64_t originMs_ = 0;
    std::int64_t nextRowMs_ = 0;
    std::ostream* out_ = nullptr;
    bool headerWritten_ = false;
    std::vector<SimPulseEvent> pending_;
    std::vector<Sample> samples_;
};

// "true pointing error over 12.0 s to 312.0 s ..." as the server prints it at exit.
std::string FormatSimTruthSummary(const SimTruthSummary& summary);

}  // namespace corvale::sim
