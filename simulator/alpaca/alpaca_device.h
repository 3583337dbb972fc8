#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "simulator/alpaca/alpaca_image_encoding.h"

namespace corvale::sim {

// One request to a device member, with its parameters as sent: the query of a GET or the
// form body of a PUT.
struct AlpacaRequest {
    bool isPut = false;
    std::string member;  // lower case, as in the path
    std::vector<std::pair<std::string, std::string>> params;
    bool acceptsImageBytes = false;  // the Accept header names application/imagebytes

    // A parameter by name: any letter case for GET, exact spelling for PUT (the Alpaca rules).
    const std::string* Find(std::string_view key) const;
};

// What a device answers. HTTP 200 carries the ASCOM outcome (error number 0 and a value, or an
// error number with its message); 400 and 500 carry plain text for requests that cannot be
// understood or that the device cannot handle at all.
struct AlpacaResponse {
    int httpStatus = 200;
    std::string text;                     // body of a 400 or 500
    std::optional<nlohmann::json> value;  // absent for setters and methods
    int errorNumber = 0;
    std::string errorMessage;
    // An image member's reply: sent as ImageBytes when the client accepts them (errors too),
    // else as JSON with its Type and Rank.
    bool imageMember = false;
    std::shared_ptr<const AlpacaImage> image;

    static AlpacaResponse Value(nlohmann::json v) {
        AlpacaResponse r;
        r.value = std::move(v);
        return r;
    }
    static AlpacaResponse Done() { return {}; }
    static AlpacaResponse Error(int number, std::string message) {
        AlpacaResponse r;
        r.errorNumber = number;
        r.errorMessage = std::move(message);
        return r;
    }
    static AlpacaResponse Image(std::shared_ptr<const AlpacaImage> picture) {
        AlpacaResponse r;
        r.imageMember = true;
        r.image = std::move(picture);
        return r;
    }
    static AlpacaResponse BadRequest(std::string text) {
        AlpacaResponse r;
        r.httpStatus = 400;
        r.text = std::move(text);
        return r;
    }
};

// A device the Alpaca server offers under /api/v1/{DeviceType}/{DeviceNumber}/. Handle runs on
// the server's worker threads, so a device guards its own state.
class AlpacaDevice {
public:
    virtual ~AlpacaDevice() = default;

    virtual std::string DeviceType() const = 0;  // as listed, e.g. "Telescope"
    virtual int DeviceNumber() const = 0;
    virtual std::string DeviceName() const = 0;
    virtual std::string UniqueId() const = 0;

    virtual AlpacaResponse Handle(const AlpacaRequest& request) = 0;
};

}  // namespace corvale::sim
