#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "simulator/alpaca/alpaca_device.h"
#include "simulator/sim_mount.h"

namespace corvale::sim {

// The simulated mount as Alpaca device "telescope/N". Every access to the mount holds
// `mountLock`, which other devices on the same sky share.
class AlpacaTelescopeDevice final : public AlpacaDevice {
public:
    // Waits while a synchronous pulse runs (real time by default); called without the lock.
    using PulseWait = std::function<void(std::int64_t ms)>;

    AlpacaTelescopeDevice(SimMount& mount, std::mutex& mountLock, int deviceNumber = 0,
                          PulseWait wait = {});

    std::string DeviceType() const override { return "Telescope"; }
    int DeviceNumber() const override { return deviceNumber_; }
    std::string DeviceName() const override;
    std::string UniqueId() const override;

    AlpacaResponse Handle(const AlpacaRequest& request) override;

private:
    AlpacaResponse Get(const std::string& member);
    AlpacaResponse Put(const AlpacaRequest& request);
    AlpacaResponse PulseGuide(const AlpacaRequest& request);

    SimMount& mount_;
    std::mutex& lock_;
    int deviceNumber_;
    PulseWait wait_;
};

}  // namespace corvale::sim
