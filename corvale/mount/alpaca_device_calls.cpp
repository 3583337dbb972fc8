/*
 * Builds typed Alpaca member calls on top of AlpacaClient for one device at "/api/v1/<type>/<N>/".
 * A reading passes three checks in order: the transport check (HTTP 200 with a JSON object), the
 * device's ErrorNumber through CheckAlpacaError, then the presence of Value. The typed getters add
 * a type check on top of Value. Commands stop after the ErrorNumber check. Each failure carries
 * the message of the first check that refused, so the caller can tell which stage failed.
 */
#include "corvale/mount/alpaca_device_calls.h"

#include <cmath>
#include <utility>

#include "corvale/mount/ascom_errors.h"
#include "platform/c_format.h"

namespace corvale {

// A missing or non-integer ErrorNumber is a failure, so a reply without Alpaca's error fields is
// never taken as success.
DriverStatus CheckAlpacaError(const nlohmann::json& body, const std::string& what) {
    const auto number = body.find("ErrorNumber");
    if (number == body.end() || !number->is_number_integer()) {
        return DriverStatus::Failure("The Alpaca reply to " + what + " has no ErrorNumber");
    }
    const int value = number->get<int>();
    if (value == 0) {
        return DriverStatus::Success();
    }
    // ErrorMessage is optional; when it is absent or not a string, DescribeAscomError receives
    // empty text.
    std::string message;
    const auto text = body.find("ErrorMessage");
    if (text != body.end() && text->is_string()) {
        message = text->get<std::string>();
    }
    return DriverStatus::Failure(DescribeAscomError(value, message));
}

// With deviceType "telescope" and deviceNumber 0, the base becomes "/api/v1/telescope/0/", and
// each member name is appended to it.
AlpacaDeviceCalls::AlpacaDeviceCalls(std::string host, int port, const char* deviceType,
                                     int deviceNumber, AlpacaTimeouts timeouts,
                                     std::uint32_t clientId)
    : client_(std::move(host), port, timeouts, clientId),
      base_(FormatC("/api/v1/%s/%d/", deviceType, deviceNumber)) {}

DriverReply<nlohmann::json> AlpacaDeviceCalls::Value(const char* member) {
    // Used only to label failure messages, such as "GET declination".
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
    // A null Value counts as missing, so no getter ever hands back null.
    if (value == reply.body.end() || value->is_null()) {
        return DriverReply<nlohmann::json>::Failure("The Alpaca reply to " + what +
                                                    " has no Value");
    }
    return DriverReply<nlohmann::json>::Of(*value);
}

DriverStatus AlpacaDeviceCalls::Command(const char* member, const AlpacaFormFields& fields,
                                        int extraReadMs) {
    // extraReadMs is passed through unchanged, so only callers that expect a slow reply widen the
    // read time-out.
    AlpacaReply reply = client_.Put(base_ + member, fields, extraReadMs);
    if (!reply.Ok()) {
        return reply.status;
    }
    return CheckAlpacaError(reply.body, std::string("PUT ") + member);
}

DriverReply<bool> AlpacaDeviceCalls::BoolValue(const char* member) {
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

DriverReply<double> AlpacaDeviceCalls::NumberValue(const char* member) {
    auto value = Value(member);
    if (!value.Ok()) {
        return DriverReply<double>::Failure(value.status);
    }
    // is_number accepts both integer and floating JSON numbers. isfinite then rejects NaN and
    // infinity before the value is returned as a double.
    if (!value.value.is_number() || !std::isfinite(value.value.get<double>())) {
        return DriverReply<double>::Failure(std::string("The Alpaca value of ") + member +
                                            " is not a number");
    }
    return DriverReply<double>::Of(value.value.get<double>());
}

DriverReply<int> AlpacaDeviceCalls::IntValue(const char* member) {
    auto value = Value(member);
    if (!value.Ok()) {
        return DriverReply<int>::Failure(value.status);
    }
    // Only integer-typed JSON numbers pass, so a reply of 2.0 is refused even though its value is
    // whole.
    if (!value.value.is_number_integer()) {
        return DriverReply<int>::Failure(std::string("The Alpaca value of ") + member +
                                         " is not a whole number");
    }
    return DriverReply<int>::Of(value.value.get<int>());
}

}  // namespace corvale
