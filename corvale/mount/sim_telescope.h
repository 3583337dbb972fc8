#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "corvale/mount/telescope_driver.h"
#include "simulator/sim_mount.h"

namespace corvale {

// The in-process simulated mount as a telescope driver (sim://). Its failures carry the
// ASCOM error numbers the simulator answers with.
class SimTelescope final : public TelescopeDriver {
public:
    // `wait` blocks the caller for a synchronous pulse (the scheduler's Sleep in the program,
    // so that virtual time moves on). `skyLock`, when given, is held for every access to the
    // mount: the lock of the sky whose camera reads the same mount on another thread.
    SimTelescope(sim::SimMount& mount, std::function<void(std::uint32_t ms)> wait,
                 std::mutex* skyLock = nullptr);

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

private:
    std::unique_lock<std::mutex> Hold() const;

    sim::SimMount& mount_;
    std::function<void(std::uint32_t ms)> wait_;
    std::mutex* skyLock_;
};

}  // namespace corvale
