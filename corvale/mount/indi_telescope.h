#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvale/mount/telescope_driver.h"
#include "platform/clock.h"

namespace corvale {

class IndiLink;

// Real-time bounds of the INDI backend; nothing waits longer.
struct IndiTimeouts {
    int connectMs = 3000;      // reaching the server
    int deviceMs = 5000;       // the device and its properties appearing, the device connecting
    int replyMs = 2000;        // the device answering a new value
    int pulseMarginMs = 2000;  // a pulse still Busy this long after its duration counts as ended
};

// A telescope on an INDI server (indi://host:port/Device Name), through libindi's client.
//
// Guide pulses use TELESCOPE_TIMED_GUIDE_NS/WE. A pulse runs while its property is Busy; Idle
// or Ok after Busy ends it; a device that answers Ok or Idle at once is timed locally for the
// duration; Alert is a failure; and duration plus a margin always ends the wait. Guide rates
// are GUIDE_RATE (fractions of sidereal). Sidereal time, altitude and azimuth come from the
// device when it has TIME_LST or HORIZONTAL_COORD, otherwise from UTC (the injected clock) and
// GEOGRAPHIC_COORD. Connected = false closes this program's link to the server and leaves the
// device connected for its other clients.
class IndiTelescope final : public TelescopeDriver {
public:
    IndiTelescope(std::string host, int port, std::string device, const Clock& clock,
                  IndiTimeouts timeouts = {});
    ~IndiTelescope() override;

    DriverReply<bool> Connected() override;
    DriverStatus SetConnected(bool connected) override;
    DriverReply<std::string> Name() override;
    DriverReply<bool> CanPulseGuide() override;
    DriverStatus PulseGuide(int direction, int durationMs) override;
    DriverReply<bool> IsPulseGuiding() override;
    DriverReply<bool> CanSetGuideRates() override;
    DriverReply<double> GuideRateRightAscension() override;
    DriverStatus SetGuideRateRightAscension(double degreesPerSecond) override;
    DriverReply<double> GuideRateDeclination() override;
    DriverStatus SetGuideRateDeclination(double degreesPerSecond) override;
    DriverReply<double> Declination() override;
    DriverReply<double> RightAscension() override;
    DriverReply<int> SideOfPier() override;
    DriverReply<double> SiderealTime() override;
    DriverReply<double> Altitude() override;
    DriverReply<double> Azimuth() override;

    // Beyond the ASCOM members: makes the mount take the given coordinates as its position.
    DriverStatus SyncTo(double raHours, double decDeg);

private:
    struct PendingPulse {
        bool active = false;
        std::uint64_t serialAtSend = 0;
        std::uint32_t sentAtMs = 0;
        int durationMs = 0;
    };

    bool DeviceConnected() const;
    DriverStatus RequireConnection() const;
    DriverReply<double> NumberOf(const char* property, const char* element);
    DriverStatus SetGuideRate(const char* element, double degreesPerSecond);
    DriverStatus SendAndWait(const std::string& property,
                             const std::vector<std::pair<std::string, double>>& values);
    DriverReply<double> LocalSidereal();
    DriverReply<bool> PulseRunning(int axis);

    std::string host_;
    int port_;
    std::string device_;
    const Clock& clock_;
    IndiTimeouts timeouts_;
    std::unique_ptr<IndiLink> link_;
    std::array<PendingPulse, 2> pulses_;  // 0 N/S, 1 W/E
};

// Bits of an INDI device's DRIVER_INTERFACE.
inline constexpr unsigned kIndiTelescopeInterface = 1;
inline constexpr unsigned kIndiCcdInterface = 2;

// Devices whose DRIVER_INTERFACE has a bit of `interfaceMask`, waiting at most `waitMs`.
std::vector<std::string> ListIndiDevices(const std::string& host, int port, int waitMs,
                                         unsigned interfaceMask);

}  // namespace corvale
