/*
 * Turns one line of text into JSON-RPC requests and formats the response lines, with small helpers
 * that the guider protocol handlers share. ParseRpcLine parses without exceptions and hands each
 * object to ReadRequest, which fills an RpcRequest or records an error code and message. hasId
 * then decides whether the caller answers. RpcResultText and RpcErrorText build ordered objects so
 * that jsonrpc, then result or error, then id come out in that order, and both serialise through
 * DumpJson.
 */
#include "corvale/guider/rpc_message.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace corvale {

namespace {

using nlohmann::json;

// Builds a refused request whose hasId stays false, so each caller decides whether the error is
// answered.
RpcRequest Invalid(int code, std::string message) {
    RpcRequest request;
    request.errorCode = code;
    request.errorMessage = std::move(message);
    return request;
}

RpcRequest ReadRequest(const json& value) {
    if (!value.is_object()) {
        return Invalid(kRpcInvalidRequest, "invalid request");
    }
    RpcRequest request;
    const auto id = value.find("id");
    if (id != value.end()) {
        request.hasId = true;
        // The id is stored before its type is checked, so an explicit null id still counts as
        // present and makes the request answered.
        request.id = *id;
        if (!id->is_null() && !id->is_string() && !id->is_number()) {
            // An id must be echoed; a structured one is no id.
            request.id = nullptr;
            request.errorCode = kRpcInvalidRequest;
            request.errorMessage = "invalid id";
            return request;
        }
    }
    const auto method = value.find("method");
    if (method == value.end() || !method->is_string()) {
        request.errorCode = kRpcInvalidRequest;
        request.errorMessage = "no method";
        return request;
    }
    request.method = method->get<std::string>();
    const auto params = value.find("params");
    // An absent or null params leaves request.params null, which RpcParams treats as no arguments.
    if (params != value.end() && !params->is_null()) {
        if (!params->is_array() && !params->is_object()) {
            request.errorCode = kRpcInvalidRequest;
            request.errorMessage = "params must be an array or an object";
            return request;
        }
        request.params = *params;
    }
    request.valid = true;
    return request;
}

}  // namespace

RpcLine ParseRpcLine(std::string_view line) {
    RpcLine parsed;
    // The null callback and false allow_exceptions make malformed text yield a discarded value
    // instead of throwing.
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) {
        parsed.requests.push_back(Invalid(kRpcParseError, "parse error"));
        parsed.requests.back().hasId = true;  // the error is answered with a null id
        return parsed;
    }
    if (value.is_array()) {
        parsed.batch = true;
        // An empty array is answered as one single error, not as a batch.
        if (value.empty()) {
            parsed.batch = false;
            RpcRequest empty = Invalid(kRpcInvalidRequest, "empty batch");
            empty.hasId = true;
            parsed.requests.push_back(std::move(empty));
            return parsed;
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Example: a batch of 40 entries gives 32 parsed requests and 8 refusals, each
            // answered with a null id.
            if (i >= kMaxRpcBatch) {
                RpcRequest refused = Invalid(kRpcInvalidRequest, "batch too large");
                refused.hasId = true;
                parsed.requests.push_back(std::move(refused));
                continue;
            }
            RpcRequest request = ReadRequest(value[i]);
            // Inside a batch, an object without an id stays a notification even when broken, so it
            // gets no answer; only entries that are not objects are forced to be answered.
            if (!request.valid && !request.hasId && request.errorCode == kRpcInvalidRequest &&
                !value[i].is_object()) {
                request.hasId = true;  // not even an object: answered with a null id
            }
            parsed.requests.push_back(std::move(request));
        }
        return parsed;
    }
    RpcRequest request = ReadRequest(value);
    if (!request.valid && !request.hasId) {
        request.hasId = true;  // a broken request is answered even without an id
    }
    parsed.requests.push_back(std::move(request));
    return parsed;
}

std::string DumpJson(const nlohmann::ordered_json& value) {
    // Compact output without ASCII escaping; error_handler_t::replace substitutes invalid UTF-8
    // instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string DumpJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string RpcResultText(const nlohmann::json& id, const nlohmann::json& result) {
    nlohmann::ordered_json response;
    response["jsonrpc"] = "2.0";
    response["result"] = result;
    response["id"] = id;
    return DumpJson(response);
}

std::string RpcErrorText(const nlohmann::json& id, int code, std::string_view message) {
    nlohmann::ordered_json response;
    response["jsonrpc"] = "2.0";
    response["error"] = {{"code", code}, {"message", std::string(message)}};
    response["id"] = id;
    return DumpJson(response);
}

// params_ is a reference, so the json passed in must outlive this object.
RpcParams::RpcParams(const nlohmann::json& params, std::initializer_list<const char*> names)
    : params_(params), names_(names.begin(), names.end()) {}

const nlohmann::json* RpcParams::Get(std::string_view name) const {
    const nlohmann::json* found = nullptr;
    if (params_.is_object()) {
        const auto it = params_.find(std::string(name));
        if (it != params_.end()) {
            found = &*it;
        }
    } else if (params_.is_array()) {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // Example: names {"x", "y"} with params [3] finds x at position 0 but not y, because
            // the array has no second entry.
            if (names_[i] == name && i < params_.size()) {
                found = &params_[i];
            }
        }
    }
    return found != nullptr && !found->is_null() ? found : nullptr;
}

// Example: 1.23456 with 2 decimals scales to 123.456, rounds to 123 and gives 1.23; NaN and
// infinities give 0.
double RoundTo(double value, int decimals) {
    if (!std::isfinite(value)) {
        return 0.0;
    }
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return rounded == 0.0 ? 0.0 : rounded;  // no "-0.0"
}

std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Each group of up to three bytes is packed into 24 bits, zero-filled, then split into
        // four 6-bit indices; n bytes give n + 1 characters, and the rest of the four are '='.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            chunk = (chunk << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            text += k <= n ? kAlphabet[(chunk >> (18 - 6 * k)) & 0x3f] : '=';
        }
    }
    return text;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts to unsigned char keep bytes above 127 valid arguments for std::tolower.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace corvale
