// libFuzzer target: the simulator's HTTP request reader must take any bytes, cut into reads of
// any size, without fault. Read as the server reads (append, parse, drop what a request
// consumed), the waiting buffer stays within the header and body limits and every request it
// completes lies inside the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "simulator/alpaca/alpaca_http.h"

namespace {

using corvale::sim::HttpParseResult;
using corvale::sim::HttpParseState;
using corvale::sim::HttpRequest;

// Most a buffer may hold while a request is still incomplete: the head, its blank line and a
// body under way.
constexpr std::size_t kMostWaiting =
    corvale::sim::kHttpMaxHeaderBytes + 4 + corvale::sim::kHttpMaxBodyBytes;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses how the stream is cut into reads.
    std::size_t chunk = 1;
    if (!bytes.empty()) {
        chunk = 1 + static_cast<unsigned char>(bytes[0]) % 97;
        bytes.remove_prefix(1);
    }
    std::string buffer;
    bool closed = false;
    for (std::size_t at = 0; at < bytes.size() && !closed; at += chunk) {
        buffer.append(bytes.substr(at, chunk));
        for (;;) {
            HttpRequest request;
            const HttpParseResult result = corvale::sim::ParseHttpRequest(buffer, request);
            if (result.state == HttpParseState::kBad) {
                Check(result.errorStatus >= 400 && result.errorStatus < 600);
                Check(!result.error.empty());
                closed = true;
                break;
            }
            if (result.state == HttpParseState::kIncomplete) {
                Check(buffer.size() <= kMostWaiting);
                break;
            }
            Check(result.consumed > 0 && result.consumed <= buffer.size());
            Check(request.body.size() <= corvale::sim::kHttpMaxBodyBytes);
            Check(!request.method.empty() && !request.path.empty() && request.path[0] == '/');
            // The reply to it is one well-formed block.
            const std::string reply =
                corvale::sim::FormatHttpReply({200, "text/plain", request.body}, request.keepAlive);
            Check(reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0);
            buffer.erase(0, result.consumed);
        }
    }
    // The whole input at once.
    HttpRequest request;
    corvale::sim::ParseHttpRequest(bytes, request);
    return 0;
}
