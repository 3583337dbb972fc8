#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "simulator/alpaca/alpaca_device.h"
#include "simulator/sim_mount.h"

namespace corvale::sim {

struct AlpacaMemberArgs;

// What the telescope device keeps beside the mount.
struct AlpacaTelescopeState {
    std::optional<double> targetRaHours;  // unset until written, slewed to or synced to
    std::optional<double> targetDecDeg;
    int slewSettleSeconds = 0;
    double focalLengthMetres = std::numeric_limits<double>::quiet_NaN();  // NaN: not known
};

// The simulated mount as Alpaca device "telescope/N", answering every member of the telescope
// interface: from the mount where it can, else with the ASCOM "not implemented" error, and its
// capabilities say which. Every access to the mount holds `mountLock`, which other devices on
// the same sky share.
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

    // The focal length the device reports; without one, FocalLength is not implemented.
    void SetFocalLength(double metres);

    AlpacaResponse Handle(const AlpacaRequest& request) override;

private:
    // Waits out a synchronous pulse without holding the lock.
    AlpacaResponse PulseGuide(const AlpacaMemberArgs& args);

    SimMount& mount_;
    std::mutex& lock_;
    int deviceNumber_;
    PulseWait wait_;
    AlpacaTelescopeState state_;  // under lock_
};

}  // namespace corvale::sim
