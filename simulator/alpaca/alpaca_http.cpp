/*
 * Parses HTTP/1.x requests from whatever bytes have arrived and formats replies. ParseHttpRequest
 * returns kIncomplete until the blank line ending the headers and the Content-Length body are
 * present. It returns kBad with a status for unreadable input or sizes over kHttpMaxHeaderBytes or
 * kHttpMaxBodyBytes. kComplete comes with the bytes the request used, so the caller can drop them
 * and parse the next pipelined request. FormatHttpReply renders a reply as one string.
 */
#include "simulator/alpaca/alpaca_http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvale::sim {

namespace {

// The four-iterator std::equal is false for different lengths, so whole strings are compared, not
// prefixes.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Slides a window of the word's length over the text; "Keep-Alive, Close" contains "close" at
// offset 12.
bool ContainsNoCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (EqualNoCase(text.substr(i, word.size()), word)) {
            return true;
        }
    }
    return false;
}

// Header values lose spaces and tabs at both ends and a trailing carriage return.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

HttpParseResult Bad(int status, std::string error) {
    HttpParseResult result;
    result.state = HttpParseState::kBad;
    result.errorStatus = status;
    result.error = std::move(error);
    return result;
}

const char* Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

// The request line "METHOD target HTTP/1.x".
bool ParseRequestLine(std::string_view line, HttpRequest& request, bool& http10) {
    // Splits at the first and last space. "GET /api/v1/camera/0/connected?ClientID=1 HTTP/1.1"
    // gives method "GET", path "/api/v1/camera/0/connected" and query "ClientID=1". A line with a
    // single space has first == last and is refused.
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string_view::npos || last == first) {
        return false;
    }
    request.method = std::string(line.substr(0, first));
    const std::string_view target = line.substr(first + 1, last - first - 1);
    const std::string_view version = line.substr(last + 1);
    if (request.method.empty() || target.empty() || target.front() != '/' ||
        version.substr(0, 7) != "HTTP/1.") {
        return false;
    }
    http10 = version == "HTTP/1.0";
    const std::size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    request.query =
        question == std::string_view::npos ? "" : std::string(target.substr(question + 1));
    return true;
}

}  // namespace

// When a header repeats, the first one wins.
const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualNoCase(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

HttpParseResult ParseHttpRequest(std::string_view buffer, HttpRequest& request) {
    // Blank lines before a request are allowed (RFC 9112 2.2), but they count against the
    // header limit: an endless stream of them must not grow the buffer.
    std::size_t start = 0;
    // The start <= limit test ends the skip once it passes kHttpMaxHeaderBytes, so a flood of
    // blank lines gets 431 instead of being scanned on.
    while (start + 1 < buffer.size() && buffer[start] == '\r' && buffer[start + 1] == '\n' &&
           start <= kHttpMaxHeaderBytes) {
        start += 2;
    }
    if (start > kHttpMaxHeaderBytes) {
        return Bad(431, "request headers too large");
    }
    const std::size_t end = buffer.find("\r\n\r\n", start);
    // No header end yet: wait for more bytes, unless the buffer already exceeds the header limit.
    if (end == std::string_view::npos) {
        if (buffer.size() > kHttpMaxHeaderBytes) {
            return Bad(431, "request headers too large");
        }
        return {};
    }
    // end counts from the buffer start, so skipped blank lines add to the header size.
    if (end > kHttpMaxHeaderBytes) {
        return Bad(431, "request headers too large");
    }
    // Reset only once the whole head is here. A kIncomplete from the body wait below leaves it
    // holding the parsed headers, which the next call parses again.
    request = HttpRequest{};
    const std::string_view head = buffer.substr(start, end - start);
    // npos when the head is only the request line, so the header loop is skipped.
    std::size_t lineEnd = head.find("\r\n");
    bool http10 = false;
    if (!ParseRequestLine(head.substr(0, lineEnd), request, http10)) {
        return Bad(400, "malformed request line");
    }
    while (lineEnd != std::string_view::npos) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string_view line =
            head.substr(lineEnd + 2, next == std::string_view::npos ? std::string_view::npos
                                                                    : next - lineEnd - 2);
        lineEnd = next;
        const std::size_t colon = line.find(':');
        // A line without a colon, or with an empty name, makes the whole request bad.
        if (colon == std::string_view::npos || colon == 0) {
            return Bad(400, "malformed header line");
        }
        request.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(Trim(line.substr(colon + 1))));
    }
    // Any Transfer-Encoding is refused, whatever its value, so the body length comes only from
    // Content-Length.
    if (request.Header("Transfer-Encoding") != nullptr) {
        return Bad(411, "chunked request bodies are not accepted; send Content-Length");
    }
    std::size_t length = 0;
    bool lengthSeen = false;
    for (const auto& [key, text] : request.headers) {
        if (!EqualNoCase(key, "Content-Length")) {
            continue;
        }
        std::size_t value = 0;
        const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars takes plain digits only, so a sign, spaces or trailing text are refused.
        // Repeated equal lengths, such as "5" and "5", pass.
        if (text.empty() || error != std::errc() || ptr != text.data() + text.size()) {
            return Bad(400, "bad Content-Length");
        }
        // Two lengths that disagree leave the body's end unknown (RFC 9112 6.3).
        if (lengthSeen && value != length) {
            return Bad(400, "conflicting Content-Length headers");
        }
        length = value;
        lengthSeen = true;
    }
    if (length > kHttpMaxBodyBytes) {
        return Bad(413, "request body too large");
    }
    const std::size_t bodyStart = end + 4;
    // end + 4 is where the found terminator ends, so bodyStart never exceeds the buffer size and
    // the subtraction cannot wrap.
    if (buffer.size() - bodyStart < length) {
        HttpParseResult waiting;
        const std::string* expect = request.Header("Expect");
        // Set on each call that waits for the body while the Expect header asks for 100-continue.
        waiting.expectContinue = expect != nullptr && EqualNoCase(*expect, "100-continue");
        return waiting;
    }
    request.body = std::string(buffer.substr(bodyStart, length));
    const std::string* connection = request.Header("Connection");
    // HTTP/1.1 keeps the connection unless Connection names close; HTTP/1.0 keeps it only when
    // Connection names keep-alive.
    if (connection != nullptr && ContainsNoCase(*connection, "close")) {
        request.keepAlive = false;
    } else if (http10) {
        request.keepAlive = connection != nullptr && ContainsNoCase(*connection, "keep-alive");
    }
    HttpParseResult result;
    result.state = HttpParseState::kComplete;
    // consumed covers the skipped blank lines, the head, its terminator and the body.
    result.consumed = bodyStart + length;
    return result;
}

std::string FormatHttpReply(const HttpReply& reply, bool keepAlive) {
    std::string text;
    text.reserve(reply.body.size() + 160);
    text += "HTTP/1.1 ";
    text += std::to_string(reply.status);
    text += ' ';
    text += Reason(reply.status);
    text += "\r\n";
    // Replies below 200, such as 100 Continue, get no headers: only the status line and the empty
    // line.
    if (reply.status >= 200) {
        text += "Content-Type: ";
        text += reply.contentType;
        text += "\r\nContent-Length: ";
        text += std::to_string(reply.body.size());
        text += keepAlive ? "\r\nConnection: keep-alive\r\n" : "\r\nConnection: close\r\n";
    }
    text += "\r\n";
    text += reply.body;
    return text;
}

}  // namespace corvale::sim
