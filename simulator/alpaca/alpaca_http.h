#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::sim {

// One HTTP/1.1 request as the Alpaca server reads it.
struct HttpRequest {
    std::string method;
    std::string path;   // the target up to '?'
    std::string query;  // after '?', still encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool keepAlive = true;

    // A header by name, any letter case; null when absent.
    const std::string* Header(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
};

enum class HttpParseState {
    kIncomplete,  // read more
    kComplete,    // `consumed` bytes make the request
    kBad,         // answer `errorStatus` and close
};

struct HttpParseResult {
    HttpParseState state = HttpParseState::kIncomplete;
    std::size_t consumed = 0;
    int errorStatus = 0;
    std::string error;
    bool expectContinue = false;  // headers are in, the client waits for "100 Continue"
};

// The limits of what the server accepts: Alpaca requests are small.
inline constexpr std::size_t kHttpMaxHeaderBytes = 16 * 1024;
inline constexpr std::size_t kHttpMaxBodyBytes = 64 * 1024;

// Reads one request from the start of `buffer`. Bodies come with Content-Length only (chunked
// bodies are refused); a request line or headers that cannot be read, or sizes above the limits,
// are bad requests.
HttpParseResult ParseHttpRequest(std::string_view buffer, HttpRequest& request);

// Status line, headers and body as one block, so that the reply leaves in one write.
std::string FormatHttpReply(const HttpReply& reply, bool keepAlive);

}  // namespace corvale::sim
