/*
 * Gathers mount facts from the ScopeMover. Connection state and pulse-guide mode are always read.
 * The driver name is read when a telescope exists. Sidereal time, altitude and azimuth are read
 * only while connected, with 0.0 for any value that cannot be read.
 */
#include "corvale/telemetry/scope_mover_telemetry_mount.h"

namespace corvale {

MountHeaderFacts ScopeMoverTelemetryMount::HeaderFacts() {
    MountHeaderFacts facts;
    facts.connected = mover_.IsConnected();
    facts.asyncPulseGuide = mover_.AsyncPulseGuide;
    if (Telescope* telescope = mover_.GetTelescope(); telescope != nullptr) {
        facts.driverFullName = telescope->DriverName();
    }
    if (facts.connected) {
        facts.siderealTime = mover_.ReadSiderealTime().value_or(0.0);
        facts.altitude = mover_.ReadAltitude().value_or(0.0);
        facts.azimuth = mover_.ReadAzimuth().value_or(0.0);
    }
    return facts;
}

MountAltAz ScopeMoverTelemetryMount::ReadAltAz() {
    if (!mover_.IsConnected()) {
        return MountAltAz{};
    }
    return MountAltAz{mover_.ReadAltitude().value_or(0.0), mover_.ReadAzimuth().value_or(0.0)};
}

}  // namespace corvale
