#include "corvale/mount/alpaca_telescope.h"

#include <cmath>

#include "corvale/mount/ascom_errors.h"
#include "corvale/platform/c_format.h"

namespace corvale {

namespace {

// Extra read time for PulseGuide: older drivers answer only when the pulse has ended.
constexpr int kPulseReplyMarginMs = 1000;

}  // namespace

DriverStatus CheckAlpacaError(const nlohmann::json& body, const std::string& what) {
    const auto number = body.find("ErrorNumber");
    if (number == body.end() || !number->is_number_integer()) {
        return DriverStatus::Failure("The Alpaca reply to " + what + " has no ErrorNumber");
    }
    const int value = number->get<int>();
    if (value == 0) {
        return DriverStatus::Success();
    }
    std::string message;
    const auto text = body.find("ErrorMessage");
    if (text != body.end() && text->is_string()) {
        message = text->get<std::string>();
    }
    return DriverStatus::Failure(DescribeAscomError(value, message));
}

AlpacaTelescope::AlpacaTelescope(std::string host, int port, int deviceNumber,
                                 AlpacaTimeouts timeouts, std::uint32_t clientId)
    : client_(std::move(host), port, timeouts, clientId),
      base_(FormatC("/api/v1/telescope/%d/", deviceNumber)) {}

DriverReply<nlohmann::json> AlpacaTelescope::Value(const char* member) {
    const std::string what = std::string("GET ") + member;
    AlpacaReply reply = client_.Get(base_ + member);
    if (!reply.Ok()) {
        return DriverReply<nlohmann::json>::Failure(reply.status);
    }
    const DriverStatus error = CheckAlpacaError(reply.body, what);
    if (!error.Ok()) {
        return DriverReply<nlohmann::json>::Failure(error);
    }
    const auto value = reply.body.find("Value");
    if (value == reply.body.end() || value->is_null()) {
        return DriverReply<nlohmann::json>::Failure("The Alpaca reply to " + what +
                                                    " has no Value");
    }
    return DriverReply<nlohmann::json>::Of(*value);
}

DriverStatus AlpacaTelescope::Command(const char* member, const AlpacaFormFields& fields,
                                      int extraReadMs) {
    AlpacaReply reply = client_.Put(base_ + member, fields, extraReadMs);
    if (!reply.Ok()) {
        return reply.status;
    }
    return CheckAlpacaError(reply.body, std::string("PUT ") + member);
}

DriverReply<bool> AlpacaTelescope::BoolValue(const char* member) {
    auto value = Value(member);
    if (!value.Ok()) {
        return DriverReply<bool>::Failure(value.status);
    }
    if (!value.value.is_boolean()) {
        return DriverReply<bool>::Failure(std::string("The Alpaca value of ") + member +
                                          " is not true or false");
    }
    return DriverReply<bool>::Of(value.value.get<bool>());
}

DriverReply<double> AlpacaTelescope::NumberValue(const char* member) {
    auto value = Value(member);
    if (!value.Ok()) {
        return DriverReply<double>::Failure(value.status);
    }
    if (!value.value.is_number() || !std::isfinite(value.value.get<double>())) {
        return DriverReply<double>::Failure(std::string("The Alpaca value of ") + member +
                                            " is not a number");
    }
    return DriverReply<double>::Of(value.value.get<double>());
}

DriverReply<bool> AlpacaTelescope::Connected() {
    return BoolValue("connected");
}

DriverStatus AlpacaTelescope::SetConnected(bool connected) {
    return Command("connected", {{"Connected", connected ? "true" : "false"}});
}

DriverReply<std::string> AlpacaTelescope::Name() {
    auto value = Value("name");
    if (!value.Ok()) {
        return DriverReply<std::string>::Failure(value.status);
    }
    if (!value.value.is_string()) {
        return DriverReply<std::string>::Failure("The Alpaca value of name is not text");
    }
    return DriverReply<std::string>::Of(value.value.get<std::string>());
}

DriverReply<bool> AlpacaTelescope::CanPulseGuide() {
    return BoolValue("canpulseguide");
}

DriverStatus AlpacaTelescope::PulseGuide(int direction, int durationMs) {
    return Command(
        "pulseguide",
        {{"Direction", std::to_string(direction)}, {"Duration", std::to_string(durationMs)}},
        std::max(0, durationMs) + kPulseReplyMarginMs);
}

DriverReply<bool> AlpacaTelescope::IsPulseGuiding() {
    return BoolValue("ispulseguiding");
}

DriverReply<bool> AlpacaTelescope::CanSetGuideRates() {
    return BoolValue("cansetguiderates");
}

DriverReply<double> AlpacaTelescope::GuideRateRightAscension() {
    return NumberValue("guideraterightascension");
}

DriverStatus AlpacaTelescope::SetGuideRateRightAscension(double degreesPerSecond) {
    return Command("guideraterightascension",
                   {{"GuideRateRightAscension", FormatAlpacaNumber(degreesPerSecond)}});
}

DriverReply<double> AlpacaTelescope::GuideRateDeclination() {
    return NumberValue("guideratedeclination");
}

DriverStatus AlpacaTelescope::SetGuideRateDeclination(double degreesPerSecond) {
    return Command("guideratedeclination",
                   {{"GuideRateDeclination", FormatAlpacaNumber(degreesPerSecond)}});
}

DriverReply<double> AlpacaTelescope::Declination() {
    return NumberValue("declination");
}

DriverReply<double> AlpacaTelescope::RightAscension() {
    return NumberValue("rightascension");
}

DriverReply<int> AlpacaTelescope::SideOfPier() {
    auto value = NumberValue("sideofpier");
    if (!value.Ok()) {
        return DriverReply<int>::Failure(value.status);
    }
    if (value.value != std::floor(value.value) || value.value < -1 || value.value > 1) {
        return DriverReply<int>::Failure("The Alpaca value of sideofpier is not -1, 0 or 1");
    }
    return DriverReply<int>::Of(static_cast<int>(value.value));
}

DriverReply<double> AlpacaTelescope::SiderealTime() {
    return NumberValue("siderealtime");
}

DriverReply<double> AlpacaTelescope::Altitude() {
    return NumberValue("altitude");
}

DriverReply<double> AlpacaTelescope::Azimuth() {
    return NumberValue("azimuth");
}

}  // namespace corvale
