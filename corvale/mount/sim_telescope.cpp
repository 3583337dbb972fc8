#include "corvale/mount/sim_telescope.h"

#include "corvale/mount/ascom_errors.h"

namespace corvale {

namespace {

DriverStatus Status(const sim::SimError& error) {
    return error.Ok() ? DriverStatus::Success()
                      : DriverStatus::Failure(DescribeAscomError(error.number, error.message));
}

template <typename T>
DriverReply<T> Reply(const sim::SimReply<T>& reply) {
    if (!reply.Ok()) {
        return DriverReply<T>::Failure(Status(reply.error));
    }
    return DriverReply<T>::Of(reply.value);
}

}  // namespace

SimTelescope::SimTelescope(sim::SimMount& mount, std::function<void(std::uint32_t ms)> wait)
    : mount_(mount), wait_(std::move(wait)) {}

DriverReply<bool> SimTelescope::Connected() {
    return Reply(mount_.Connected());
}

DriverStatus SimTelescope::SetConnected(bool connected) {
    return Status(mount_.SetConnected(connected));
}

DriverReply<std::string> SimTelescope::Name() {
    return Reply(mount_.Name());
}

DriverReply<bool> SimTelescope::CanPulseGuide() {
    return Reply(mount_.CanPulseGuide());
}

DriverStatus SimTelescope::PulseGuide(int direction, int durationMs) {
    const DriverStatus status = Status(mount_.PulseGuide(direction, durationMs));
    if (status.Ok() && mount_.Options().synchronousPulses && wait_) {
        const std::int64_t remaining = mount_.PulseRemainingMs();
        if (remaining > 0) {
            wait_(static_cast<std::uint32_t>(remaining));
        }
    }
    return status;
}

DriverReply<bool> SimTelescope::IsPulseGuiding() {
    return Reply(mount_.IsPulseGuiding());
}

DriverReply<bool> SimTelescope::CanSetGuideRates() {
    return Reply(mount_.CanSetGuideRates());
}

DriverReply<double> SimTelescope::GuideRateRightAscension() {
    return Reply(mount_.GuideRateRightAscension());
}

DriverStatus SimTelescope::SetGuideRateRightAscension(double degreesPerSecond) {
    return Status(mount_.SetGuideRateRightAscension(degreesPerSecond));
}

DriverReply<double> SimTelescope::GuideRateDeclination() {
    return Reply(mount_.GuideRateDeclination());
}

DriverStatus SimTelescope::SetGuideRateDeclination(double degreesPerSecond) {
    return Status(mount_.SetGuideRateDeclination(degreesPerSecond));
}

DriverReply<double> SimTelescope::Declination() {
    return Reply(mount_.Declination());
}

DriverReply<double> SimTelescope::RightAscension() {
    return Reply(mount_.RightAscension());
}

DriverReply<int> SimTelescope::SideOfPier() {
    return Reply(mount_.SideOfPier());
}

DriverReply<double> SimTelescope::SiderealTime() {
    return Reply(mount_.SiderealTime());
}

DriverReply<double> SimTelescope::Altitude() {
    return Reply(mount_.Altitude());
}

DriverReply<double> SimTelescope::Azimuth() {
    return Reply(mount_.Azimuth());
}

}  // namespace corvale
