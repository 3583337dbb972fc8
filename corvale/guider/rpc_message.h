#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvale {

// JSON-RPC error codes of the guider protocol.
inline constexpr int kRpcParseError = -32700;
inline constexpr int kRpcInvalidRequest = -32600;
inline constexpr int kRpcMethodNotFound = -32601;
inline constexpr int kRpcInvalidParams = -32602;
inline constexpr int kRpcInternalError = -32603;
inline constexpr int kRpcFailed = 1;  // the operation was refused or failed

// Longest request line taken, without its line end.
inline constexpr std::size_t kMaxRpcLineLength = 1024;
// Requests of one batch beyond this are answered with an error each, not run.
inline constexpr std::size_t kMaxRpcBatch = 32;

// One request of a line, or why it is not one. `id` is echoed as it came (string, number or
// null); a request without an id is a notification and gets no answer.
struct RpcRequest {
    bool valid = false;
    int errorCode = 0;
    std::string errorMessage;
    bool hasId = false;
    nlohmann::json id;  // null when absent or unreadable
    std::string method;
    nlohmann::json params;  // array, object or null
};

// The requests of one line: a single request, or a batch (a JSON array of them). Never throws.
struct RpcLine {
    bool batch = false;
    std::vector<RpcRequest> requests;
};
RpcLine ParseRpcLine(std::string_view line);

// Response lines, without line end. Never throw, also for ids or texts that are not UTF-8.
std::string RpcResultText(const nlohmann::json& id, const nlohmann::json& result);
std::string RpcErrorText(const nlohmann::json& id, int code, std::string_view message);
// Serialises any JSON value safely (bytes that are not UTF-8 are replaced).
std::string DumpJson(const nlohmann::ordered_json& value);
std::string DumpJson(const nlohmann::json& value);

// The parameters of one call: by name from an object, or by position from an array in the
// order of `names`.
class RpcParams {
public:
    RpcParams(const nlohmann::json& params, std::initializer_list<const char*> names);

    // Null when absent (or explicitly null).
    const nlohmann::json* Get(std::string_view name) const;

private:
    const nlohmann::json& params_;
    std::vector<std::string> names_;
};

// A number rounded to `decimals` places, as the protocol prints its numbers.
double RoundTo(double value, int decimals);

// Standard base64 (with padding) of `bytes`.
std::string Base64(std::string_view bytes);

// Case-insensitive ASCII comparison, as the protocol compares its enumerations.
bool SameText(std::string_view a, std::string_view b);

}  // namespace corvale
