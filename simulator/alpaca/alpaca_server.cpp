/*
 * Routes HTTP requests to Alpaca devices and shapes their answers into Alpaca replies. Handle
 * splits the path: device API paths go to DeviceRequest, which builds an AlpacaRequest from the
 * query or form body, finds the device and calls its Handle, while management paths build their
 * value in Management. Both paths end in Reply, which stamps the client's transaction number and a
 * fresh server number and picks plain text, ImageBytes or JSON. Start binds the HTTP server and,
 * when asked, the discovery responder, undoing the first if the second fails.
 */
#include "simulator/alpaca/alpaca_server.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

namespace corvale::sim {

namespace {

constexpr const char* kApiPrefix = "/api/v";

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

// Decodes '+' as a space and %XX as one byte; a '%' not followed by two hex digits is kept as it
// stands, so "a%2Fb+c%zz" gives "a/b c%zz".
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
    // A negative number, one above 4294967295, or trailing text all fall back to 0 instead of
    // failing the request.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() ? value : 0;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Splits "a/b/c" at '/'.
std::vector<std::string> Segments(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        // When no slash remains, slash - start wraps to a huge count that substr clamps to the
        // rest of the text. So "1/camera/0/x" gives four parts, and a trailing slash adds an empty
        // fifth part.
        parts.push_back(text.substr(start, slash - start));
        if (slash == std::string::npos) {
            return parts;
        }
        start = slash + 1;
    }
}

bool AcceptsImageBytes(const HttpRequest& request) {
    const std::string* accept = request.Header("Accept");
    // Lower-cases the header and searches for the media type anywhere in it, so a list of several
    // types or a different letter case still matches.
    return accept != nullptr && Lower(*accept).find(kImageBytesMediaType) != std::string::npos;
}

HttpReply PlainText(int status, std::string text) {
    return HttpReply{status, "text/plain", std::move(text)};
}

}  // namespace

// Empty fields are skipped, so "a=1&&b" gives (a, 1) and (b, ""); a field with no '=' gets an
// empty value, and only the first '=' splits. Looping while start <= size lets the last field be
// read even with no '&' after it.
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

// The HTTP server calls Handle through this pointer from its connection threads, so Handle can run
// on several threads at once.
AlpacaServer::AlpacaServer(std::vector<AlpacaDevice*> devices)
    : devices_(std::move(devices)), http_([this](const HttpRequest& r) { return Handle(r); }) {}

AlpacaServer::~AlpacaServer() {
    Stop();
}

AlpacaDevice* AlpacaServer::FindDevice(const std::string& type, int number) const {
    for (AlpacaDevice* device : devices_) {
        // Only the device's type is lower-cased, so the type from the path must already be lower
        // case; a path naming "Camera" finds no device.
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
    if (!http_.Start(options.bindAddress, options.port, error)) {
        return false;
    }
    port_ = http_.Port();
    // A negative discovery port skips discovery. If discovery cannot start, the HTTP server is
    // stopped again so that a failed Start leaves nothing running.
    if (options.discoveryPort >= 0 &&
        !discovery_.Start(options.bindAddress, options.discoveryPort, port_, error)) {
        http_.Stop();
        port_ = 0;
        return false;
    }
    return true;
}

void AlpacaServer::Stop() {
    discovery_.Stop();
    http_.Stop();
    port_ = 0;
}

HttpReply AlpacaServer::Handle(const HttpRequest& request) {
    if (request.path.rfind(kApiPrefix, 0) == 0) {
        // /api/v{version}/{type}/{number}/{member}
        const std::vector<std::string> parts =
            Segments(request.path.substr(std::string(kApiPrefix).size()));
        // For example, "/api/v1/camera/0/imagearray" gives {"1", "camera", "0", "imagearray"}. A
        // trailing slash or an empty segment fails this test, and the request ends in the 404
        // below.
        if (parts.size() == 4 && AllDigits(parts[0]) && !parts[1].empty() && AllDigits(parts[2]) &&
            !parts[3].empty()) {
            if (request.method != "GET" && request.method != "PUT") {
                return PlainText(405, "Alpaca device members take GET or PUT");
            }
            return DeviceRequest(request, parts[0], parts[1], parts[2], parts[3]);
        }
    }
    if (request.path.rfind("/management/", 0) == 0) {
        if (request.method != "GET") {
            return PlainText(405, "The management API takes GET");
        }
        return Management(request, request.path);
    }
    return PlainText(404, "Not found: " + request.path);
}

HttpReply AlpacaServer::DeviceRequest(const HttpRequest& http, const std::string& version,
                                      const std::string& type, const std::string& numberText,
                                      const std::string& member) {
    AlpacaRequest request;
    request.isPut = http.method == "PUT";
    // GET parameters come only from the query, and PUT parameters only from the form body.
    request.params = ParseFormFields(request.isPut ? http.body : http.query);
    request.acceptsImageBytes = AcceptsImageBytes(http);
    request.member = member;
    int number = -1;
    // The text was checked to be all digits; a number too large for int leaves -1 here.
    std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
    AlpacaDevice* target = FindDevice(type, number);
    AlpacaResponse answer;
    // The checks run in this order, so a wrong version is reported even when the device exists,
    // and the member's letter case is checked only once a device is found.
    if (version != "1") {
        answer = AlpacaResponse::BadRequest("Unsupported API version " + version);
    } else if (target == nullptr) {
        answer = AlpacaResponse::BadRequest("No device " + type + "/" + numberText);
    } else if (member != Lower(member)) {
        answer = AlpacaResponse::BadRequest("Member names are lower case: " + member);
    } else {
        answer = target->Handle(request);
    }
    return Reply(request, answer);
}

HttpReply AlpacaServer::Reply(const AlpacaRequest& request, const AlpacaResponse& answer) {
    // Non-200 answers go out as plain text without transaction numbers and use up no server
    // transaction number.
    if (answer.httpStatus != 200) {
        return PlainText(answer.httpStatus, answer.text);
    }
    const std::uint32_t client = ClientTransactionId(request);
    // Atomic because connection threads call Reply concurrently; each 200 reply gets its own
    // number, starting at 1.
    const std::uint32_t server = ++serverTransactionId_;
    // A client that accepts ImageBytes on an image member always gets the binary form, errors
    // included. Otherwise a successful image is sent as hand-built JSON, and an image error falls
    // through to the ordinary JSON reply.
    if (answer.imageMember && request.acceptsImageBytes) {
        std::string bytes =
            answer.errorNumber == 0 && answer.image
                ? EncodeImageBytes(*answer.image, client, server)
                : EncodeImageBytesError(answer.errorNumber, answer.errorMessage, client, server);
        return HttpReply{200, kImageBytesMediaType, std::move(bytes)};
    }
    if (answer.imageMember && answer.errorNumber == 0 && answer.image) {
        return HttpReply{200, "application/json", EncodeImageJson(*answer.image, client, server)};
    }
    nlohmann::json body;
    // Value is left out when the answer carries none.
    if (answer.value) {
        body["Value"] = *answer.value;
    }
    body["ClientTransactionID"] = client;
    body["ServerTransactionID"] = server;
    body["ErrorNumber"] = answer.errorNumber;
    body["ErrorMessage"] = answer.errorMessage;
    // Texts come from the devices' settings; never let a stray byte end the connection.
    return HttpReply{200, "application/json",
                     body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

HttpReply AlpacaServer::Management(const HttpRequest& http, const std::string& path) {
    AlpacaRequest request;
    // The query is parsed only so that Reply can echo the ClientTransactionID.
    request.params = ParseFormFields(http.query);
    nlohmann::json value;
    // Paths are matched exactly, letter case included, so any other path under /management/ gets a
    // 404.
    if (path == "/management/apiversions") {
        value = nlohmann::json::array({1});
    } else if (path == "/management/v1/description") {
        value = {{"ServerName", options_.serverName},
                 {"Manufacturer", "Corvale"},
                 {"ManufacturerVersion", "1.0"},
                 {"Location", "Simulated sky"}};
    } else if (path == "/management/v1/configureddevices") {
        value = nlohmann::json::array();
        for (const AlpacaDevice* d : devices_) {
            value.push_back({{"DeviceName", d->DeviceName()},
                             {"DeviceType", d->DeviceType()},
                             {"DeviceNumber", d->DeviceNumber()},
                             {"UniqueID", d->UniqueId()}});
        }
    } else {
        return PlainText(404, "Not found: " + path);
    }
    return Reply(request, AlpacaResponse::Value(std::move(value)));
}

}  // namespace corvale::sim
