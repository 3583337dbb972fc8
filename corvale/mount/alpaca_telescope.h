/*
 * Declares the Alpaca telescope driver. Every TelescopeDriver method is overridden and answered
 * through one AlpacaDeviceCalls member, which owns the HTTP client, so the driver holds no other
 * state.
 */
#pragma once

#include <cstdint>
#include <string>

#include "corvale/mount/alpaca_client.h"
#include "corvale/mount/alpaca_device_calls.h"
#include "corvale/mount/telescope_driver.h"

namespace corvale {

// A telescope served over the ASCOM Alpaca device API (alpaca://host:port/telescope/N).
// ASCOM error numbers in replies become failures with the device's message.
class AlpacaTelescope final : public TelescopeDriver {
public:
    // deviceNumber selects N in the device path; clientId is sent with every request.
    AlpacaTelescope(std::string host, int port, int deviceNumber, AlpacaTimeouts timeouts,
                    std::uint32_t clientId);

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

    // Exposes the transport, for example its host, port or LastTransactionId; the reference stays
    // valid for as long as the driver exists.
    AlpacaClient& Client() { return calls_.Client(); }

private:
    AlpacaDeviceCalls calls_;
};

}  // namespace corvale
