#include "simulator/alpaca/alpaca_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

namespace corvale::sim {

namespace {

constexpr int kKeepAliveSeconds = 2;
constexpr int kStartWaitSteps = 5000;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The client's transaction number, echoed back; 0 when absent or not a uint32.
std::uint32_t ClientTransactionId(const AlpacaRequest& request) {
    const std::string* text = request.Find("ClientTransactionID");
    if (text == nullptr) {
        return 0;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() ? value : 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseFormFields(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view field(text.data() + start, end - start);
        if (!field.empty()) {
            const std::size_t equals = field.find('=');
            if (equals == std::string_view::npos) {
                fields.emplace_back(UrlDecode(field), "");
            } else {
                fields.emplace_back(UrlDecode(field.substr(0, equals)),
                                    UrlDecode(field.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
    return fields;
}

AlpacaServer::AlpacaServer(std::vector<AlpacaDevice*> devices) : devices_(std::move(devices)) {}

AlpacaServer::~AlpacaServer() {
    Stop();
}

AlpacaDevice* AlpacaServer::FindDevice(const std::string& type, int number) const {
    for (AlpacaDevice* device : devices_) {
        if (Lower(device->DeviceType()) == type && device->DeviceNumber() == number) {
            return device;
        }
    }
    return nullptr;
}

bool AlpacaServer::Start(const AlpacaServerOptions& options, std::string* error) {
    std::string ignored;
    error = error != nullptr ? error : &ignored;
    Stop();
    options_ = options;
    http_ = std::make_unique<httplib::Server>();
    http_->set_keep_alive_timeout(kKeepAliveSeconds);
    http_->set_tcp_nodelay(true);
    Route();
    if (options.port == 0) {
        port_ = http_->bind_to_any_port(options.bindAddress);
    } else {
        port_ = http_->bind_to_port(options.bindAddress, options.port) ? options.port : -1;
    }
    if (port_ <= 0) {
        *error = "cannot bind " + options.bindAddress + ":" + std::to_string(options.port);
        http_.reset();
        port_ = 0;
        return false;
    }
    if (options.discoveryPort >= 0 &&
        !discovery_.Start(options.bindAddress, options.discoveryPort, port_, error)) {
        http_.reset();
        port_ = 0;
        return false;
    }
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // Stop only takes effect once the server runs, so do not hand back a half-started one.
    for (int i = 0; i < kStartWaitSteps && !http_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void AlpacaServer::Stop() {
    discovery_.Stop();
    if (http_) {
        http_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    http_.reset();
}

void AlpacaServer::Route() {
    // Fills the common reply fields and writes the JSON (or the plain text of a 400/500).
    auto reply = [this](httplib::Response& res, const AlpacaRequest& request,
                        const AlpacaResponse& answer) {
        if (answer.httpStatus != 200) {
            res.status = answer.httpStatus;
            res.set_content(answer.text, "text/plain");
            return;
        }
        nlohmann::json body;
        if (answer.value) {
            body["Value"] = *answer.value;
        }
        body["ClientTransactionID"] = ClientTransactionId(request);
        body["ServerTransactionID"] = ++serverTransactionId_;
        body["ErrorNumber"] = answer.errorNumber;
        body["ErrorMessage"] = answer.errorMessage;
        res.set_content(body.dump(), "application/json");
    };

    auto device = [this, reply](const httplib::Request& req, httplib::Response& res) {
        AlpacaRequest request;
        request.isPut = req.method == "PUT";
        if (request.isPut) {
            request.params = ParseFormFields(req.body);
        } else {
            for (const auto& [key, value] : req.params) {
                request.params.emplace_back(key, value);
            }
        }
        const std::string version = req.matches[1];
        const std::string type = req.matches[2];
        int number = -1;
        const std::string numberText = req.matches[3];
        std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
        request.member = req.matches[4];
        AlpacaDevice* target = FindDevice(type, number);
        AlpacaResponse answer;
        if (version != "1") {
            answer = AlpacaResponse::BadRequest("Unsupported API version " + version);
        } else if (target == nullptr) {
            answer = AlpacaResponse::BadRequest("No device " + type + "/" + numberText);
        } else if (request.member != Lower(request.member)) {
            answer = AlpacaResponse::BadRequest("Member names are lower case: " + request.member);
        } else {
            answer = target->Handle(request);
        }
        reply(res, request, answer);
    };
    const char* devicePath = R"(/api/v(\d+)/([^/]+)/(\d+)/([^/]+))";
    http_->Get(devicePath, device);
    http_->Put(devicePath, device);

    auto management = [reply](const httplib::Request& req, httplib::Response& res,
                              nlohmann::json value) {
        AlpacaRequest request;
        for (const auto& [key, text] : req.params) {
            request.params.emplace_back(key, text);
        }
        reply(res, request, AlpacaResponse::Value(std::move(value)));
    };
    http_->Get("/management/apiversions",
               [management](const httplib::Request& req, httplib::Response& res) {
                   management(req, res, nlohmann::json::array({1}));
               });
    http_->Get("/management/v1/description",
               [this, management](const httplib::Request& req, httplib::Response& res) {
                   management(req, res,
                              {{"ServerName", options_.serverName},
                               {"Manufacturer", "Corvale"},
                               {"ManufacturerVersion", "1.0"},
                               {"Location", "Simulated sky"}});
               });
    http_->Get("/management/v1/configureddevices",
               [this, management](const httplib::Request& req, httplib::Response& res) {
                   nlohmann::json list = nlohmann::json::array();
                   for (const AlpacaDevice* d : devices_) {
                       list.push_back({{"DeviceName", d->DeviceName()},
                                       {"DeviceType", d->DeviceType()},
                                       {"DeviceNumber", d->DeviceNumber()},
                                       {"UniqueID", d->UniqueId()}});
                   }
                   management(req, res, std::move(list));
               });
}

}  // namespace corvale::sim
