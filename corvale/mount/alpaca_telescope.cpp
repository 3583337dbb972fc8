/*
 * Implements TelescopeDriver for an Alpaca telescope by mapping each method to one lower-case
 * member under the device base path through AlpacaDeviceCalls. Reads use the typed getters. Writes
 * send the capitalised Alpaca parameter names as form fields, with numbers written by
 * FormatAlpacaNumber so that the locale cannot change them. Name and SideOfPier add their own
 * checks on the value. PulseGuide is the only call that widens the read time-out.
 */
#include "corvale/mount/alpaca_telescope.h"

#include <cmath>

#include "corvale/mount/ascom_errors.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

// Extra read time for PulseGuide: older drivers answer only when the pulse has ended.
constexpr int kPulseReplyMarginMs = 1000;

}  // namespace

AlpacaTelescope::AlpacaTelescope(std::string host, int port, int deviceNumber,
                                 AlpacaTimeouts timeouts, std::uint32_t clientId)
    : calls_(std::move(host), port, "telescope", deviceNumber, timeouts, clientId) {}

DriverReply<bool> AlpacaTelescope::Connected() {
    return calls_.BoolValue("connected");
}

DriverStatus AlpacaTelescope::SetConnected(bool connected) {
    // The boolean is sent as the text "true" or "false".
    return calls_.Command("connected", {{"Connected", connected ? "true" : "false"}});
}

DriverReply<std::string> AlpacaTelescope::Name() {
    auto value = calls_.Value("name");
    if (!value.Ok()) {
        return DriverReply<std::string>::Failure(value.status);
    }
    if (!value.value.is_string()) {
        return DriverReply<std::string>::Failure("The Alpaca value of name is not text");
    }
    return DriverReply<std::string>::Of(value.value.get<std::string>());
}

DriverReply<bool> AlpacaTelescope::CanPulseGuide() {
    return calls_.BoolValue("canpulseguide");
}

// The read time-out grows by the pulse length plus the margin: a 2000 ms pulse with readMs 3000
// waits up to 6000 ms for the reply. A negative duration adds only the margin. The direction is
// sent as its integer.
DriverStatus AlpacaTelescope::PulseGuide(int direction, int durationMs) {
    return calls_.Command(
        "pulseguide",
        {{"Direction", std::to_string(direction)}, {"Duration", std::to_string(durationMs)}},
        std::max(0, durationMs) + kPulseReplyMarginMs);
}

DriverReply<bool> AlpacaTelescope::IsPulseGuiding() {
    return calls_.BoolValue("ispulseguiding");
}

DriverReply<bool> AlpacaTelescope::CanSetGuideRates() {
    return calls_.BoolValue("cansetguiderates");
}

DriverReply<double> AlpacaTelescope::GuideRateRightAscension() {
    return calls_.NumberValue("guideraterightascension");
}

// The rate is sent in degrees per second exactly as given; no conversion is made.
DriverStatus AlpacaTelescope::SetGuideRateRightAscension(double degreesPerSecond) {
    return calls_.Command("guideraterightascension",
                          {{"GuideRateRightAscension", FormatAlpacaNumber(degreesPerSecond)}});
}

DriverReply<double> AlpacaTelescope::GuideRateDeclination() {
    return calls_.NumberValue("guideratedeclination");
}

DriverStatus AlpacaTelescope::SetGuideRateDeclination(double degreesPerSecond) {
    return calls_.Command("guideratedeclination",
                          {{"GuideRateDeclination", FormatAlpacaNumber(degreesPerSecond)}});
}

DriverReply<double> AlpacaTelescope::Declination() {
    return calls_.NumberValue("declination");
}

DriverReply<double> AlpacaTelescope::RightAscension() {
    return calls_.NumberValue("rightascension");
}

// Read as a general number, so 1.0 is accepted as well as 1. The check below rejects fractions and
// values outside -1..1, such as 0.5 or 2.
DriverReply<int> AlpacaTelescope::SideOfPier() {
    auto value = calls_.NumberValue("sideofpier");
    if (!value.Ok()) {
        return DriverReply<int>::Failure(value.status);
    }
    if (value.value != std::floor(value.value) || value.value < -1 || value.value > 1) {
        return DriverReply<int>::Failure("The Alpaca value of sideofpier is not -1, 0 or 1");
    }
    return DriverReply<int>::Of(static_cast<int>(value.value));
}

DriverReply<double> AlpacaTelescope::SiderealTime() {
    return calls_.NumberValue("siderealtime");
}

DriverReply<double> AlpacaTelescope::Altitude() {
    return calls_.NumberValue("altitude");
}

DriverReply<double> AlpacaTelescope::Azimuth() {
    return calls_.NumberValue("azimuth");
}

}  // namespace corvale
