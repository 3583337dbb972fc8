#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "corvale/mount/alpaca_client.h"
#include "corvale/mount/driver_status.h"

namespace corvale {

// The error check every device reply goes through: ErrorNumber present and 0.
DriverStatus CheckAlpacaError(const nlohmann::json& body, const std::string& what);

// The member calls every Alpaca device client makes: GET a member's Value with its type
// checked, PUT a command; transport and device errors become failures with their message.
class AlpacaDeviceCalls {
public:
    AlpacaDeviceCalls(std::string host, int port, const char* deviceType, int deviceNumber,
                      AlpacaTimeouts timeouts, std::uint32_t clientId);

    AlpacaClient& Client() { return client_; }
    // "/api/v1/<type>/<N>/"
    const std::string& Base() const { return base_; }

    DriverReply<nlohmann::json> Value(const char* member);
    DriverStatus Command(const char* member, const AlpacaFormFields& fields, int extraReadMs = 0);
    DriverReply<bool> BoolValue(const char* member);
    DriverReply<int> IntValue(const char* member);
    DriverReply<double> NumberValue(const char* member);

private:
    AlpacaClient client_;
    std::string base_;
};

}  // namespace corvale
