#pragma once

#include <string>

namespace corvale {

// The telescope as the header block of the guide logs sees it at the moment of writing.
struct MountHeaderFacts {
    bool connected = false;
    std::string driverFullName;
    double siderealTime = 0;  // hours; 0 when the mount cannot tell
    double altitude = 0;      // degrees
    double azimuth = 0;
    bool asyncPulseGuide = false;
};

struct MountAltAz {
    double altitude = 0;  // degrees; 0 and 0 when not connected or the read fails
    double azimuth = 0;
};

// What the logs and datagrams read of the mount. Positions come from caches that ask the
// mount at most every 30 s, so a tick never waits on a slow driver.
class TelemetryMount {
public:
    virtual ~TelemetryMount() = default;

    virtual double CachedRightAscension() = 0;  // hours, 0 when unknown
    virtual double CachedDeclination() = 0;     // degrees, 0 when unknown
    virtual bool CachedPierSideWest(bool fallbackWest) = 0;

    virtual MountHeaderFacts HeaderFacts() = 0;
    virtual MountAltAz ReadAltAz() = 0;
};

}  // namespace corvale
