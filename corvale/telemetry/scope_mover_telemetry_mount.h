/*
 * Adapts a ScopeMover, held by reference so it must outlive the adapter, to TelemetryMount. Cached
 * position and pier-side calls pass straight through, while header facts and alt-az readings are
 * assembled in the source file.
 */
#pragma once

#include "corvale/mount/scope_mover.h"
#include "corvale/telemetry/telemetry_mount.h"

namespace corvale {

// The ScopeMover as the logs and datagrams read it.
class ScopeMoverTelemetryMount final : public TelemetryMount {
public:
    explicit ScopeMoverTelemetryMount(ScopeMover& mover) : mover_(mover) {}

    double CachedRightAscension() override { return mover_.CachedRightAscension(); }
    double CachedDeclination() override { return mover_.CachedDeclination(); }
    bool CachedPierSideWest(bool fallbackWest) override {
        return mover_.CachedPierSideWest(fallbackWest);
    }
    MountHeaderFacts HeaderFacts() override;
    MountAltAz ReadAltAz() override;

private:
    ScopeMover& mover_;
};

}  // namespace corvale
