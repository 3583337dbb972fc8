#pragma once

#include <string>

#include "corvale/mount/driver_status.h"

namespace corvale {

// Guide directions, numbered as the ASCOM guide-direction enumeration.
inline constexpr int kGuideNorth = 0;
inline constexpr int kGuideSouth = 1;
inline constexpr int kGuideEast = 2;
inline constexpr int kGuideWest = 3;

// Pointing states of SideOfPier.
inline constexpr int kPierEast = 0;
inline constexpr int kPierWest = 1;
inline constexpr int kPierUnknown = -1;

// A telescope driver, bound by the ASCOM member names the program uses and nothing more.
// Units are the ASCOM ones: guide rates in degrees per second, right ascension and sidereal
// time in hours, angles in degrees, pulse durations in milliseconds. Every call may fail (a
// dead link, a member the mount lacks, a refused value); none throws. Calls come from the
// program's event thread only.
class TelescopeDriver {
public:
    virtual ~TelescopeDriver() = default;

    virtual DriverReply<bool> Connected() = 0;
    virtual DriverStatus SetConnected(bool connected) = 0;
    virtual DriverReply<std::string> Name() = 0;
    virtual DriverReply<bool> CanPulseGuide() = 0;
    virtual DriverStatus PulseGuide(int direction, int durationMs) = 0;
    virtual DriverReply<bool> IsPulseGuiding() = 0;
    virtual DriverReply<bool> CanSetGuideRates() = 0;
    virtual DriverReply<double> GuideRateRightAscension() = 0;
    virtual DriverStatus SetGuideRateRightAscension(double degreesPerSecond) = 0;
    virtual DriverReply<double> GuideRateDeclination() = 0;
    virtual DriverStatus SetGuideRateDeclination(double degreesPerSecond) = 0;
    virtual DriverReply<double> Declination() = 0;
    virtual DriverReply<double> RightAscension() = 0;
    virtual DriverReply<int> SideOfPier() = 0;
    virtual DriverReply<double> SiderealTime() = 0;
    virtual DriverReply<double> Altitude() = 0;
    virtual DriverReply<double> Azimuth() = 0;
};

}  // namespace corvale
