/*
 * Adapts the in-process simulated mount to the TelescopeDriver interface. Each member takes the
 * optional sky lock, forwards the call to the mount, and converts the simulator's error or reply
 * into the program's DriverStatus or DriverReply. The lock is released when that member returns.
 * PulseGuide is the one member that does more. Under the synchronous-pulse option it reads the
 * pulse's remaining time while holding the lock, then blocks through `wait` after releasing it.
 */
#include "corvale/mount/sim_telescope.h"

#include "corvale/mount/ascom_errors.h"

namespace corvale {

namespace {

// A successful simulator error maps to Success. Any other becomes a Failure whose text comes from
// DescribeAscomError on the error's number and message.
DriverStatus Status(const sim::SimError& error) {
    return error.Ok() ? DriverStatus::Success()
                      : DriverStatus::Failure(DescribeAscomError(error.number, error.message));
}

// A failed reply carries only the converted status; its value is not passed on, so callers must
// check Ok before reading it.
template <typename T>
DriverReply<T> Reply(const sim::SimReply<T>& reply) {
    if (!reply.Ok()) {
        return DriverReply<T>::Failure(Status(reply.error));
    }
    return DriverReply<T>::Of(reply.value);
}

}  // namespace

SimTelescope::SimTelescope(sim::SimMount& mount, std::function<void(std::uint32_t ms)> wait,
                           std::mutex* skyLock)
    : mount_(mount), wait_(std::move(wait)), skyLock_(skyLock) {}

// Without a sky lock this returns an empty unique_lock that owns nothing, so every member can use
// the same code either way. The lock is held until the returned object goes out of scope at the
// end of the calling member.
std::unique_lock<std::mutex> SimTelescope::Hold() const {
    return skyLock_ != nullptr ? std::unique_lock<std::mutex>(*skyLock_)
                               : std::unique_lock<std::mutex>();
}

DriverReply<bool> SimTelescope::Connected() {
    const auto held = Hold();
    return Reply(mount_.Connected());
}

DriverStatus SimTelescope::SetConnected(bool connected) {
    const auto held = Hold();
    return Status(mount_.SetConnected(connected));
}

DriverReply<std::string> SimTelescope::Name() {
    const auto held = Hold();
    return Reply(mount_.Name());
}

DriverReply<bool> SimTelescope::CanPulseGuide() {
    const auto held = Hold();
    return Reply(mount_.CanPulseGuide());
}

// `remaining` stays 0 unless the pulse was accepted and the mount runs synchronous pulses. In that
// case the call returns at once. It also returns at once when no `wait` was given, even for a
// synchronous mount.
DriverStatus SimTelescope::PulseGuide(int direction, int durationMs) {
    std::int64_t remaining = 0;
    DriverStatus status = DriverStatus::Success();
    {
        const auto held = Hold();
        status = Status(mount_.PulseGuide(direction, durationMs));
        if (status.Ok() && mount_.Options().synchronousPulses) {
            remaining = mount_.PulseRemainingMs();
        }
    }
    // The wait runs without the lock: the sky's camera goes on exposing meanwhile.
    if (remaining > 0 && wait_) {
        wait_(static_cast<std::uint32_t>(remaining));
    }
    return status;
}

DriverReply<bool> SimTelescope::IsPulseGuiding() {
    const auto held = Hold();
    return Reply(mount_.IsPulseGuiding());
}

DriverReply<bool> SimTelescope::CanSetGuideRates() {
    const auto held = Hold();
    return Reply(mount_.CanSetGuideRates());
}

DriverReply<double> SimTelescope::GuideRateRightAscension() {
    const auto held = Hold();
    return Reply(mount_.GuideRateRightAscension());
}

DriverStatus SimTelescope::SetGuideRateRightAscension(double degreesPerSecond) {
    const auto held = Hold();
    return Status(mount_.SetGuideRateRightAscension(degreesPerSecond));
}

DriverReply<double> SimTelescope::GuideRateDeclination() {
    const auto held = Hold();
    return Reply(mount_.GuideRateDeclination());
}

DriverStatus SimTelescope::SetGuideRateDeclination(double degreesPerSecond) {
    const auto held = Hold();
    return Status(mount_.SetGuideRateDeclination(degreesPerSecond));
}

DriverReply<double> SimTelescope::Declination() {
    const auto held = Hold();
    return Reply(mount_.Declination());
}

DriverReply<double> SimTelescope::RightAscension() {
    const auto held = Hold();
    return Reply(mount_.RightAscension());
}

DriverReply<int> SimTelescope::SideOfPier() {
    const auto held = Hold();
    return Reply(mount_.SideOfPier());
}

DriverReply<double> SimTelescope::SiderealTime() {
    const auto held = Hold();
    return Reply(mount_.SiderealTime());
}

DriverReply<double> SimTelescope::Altitude() {
    const auto held = Hold();
    return Reply(mount_.Altitude());
}

DriverReply<double> SimTelescope::Azimuth() {
    const auto held = Hold();
    return Reply(mount_.Azimuth());
}

}  // namespace corvale
