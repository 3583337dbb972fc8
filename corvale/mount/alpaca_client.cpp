/*
 * Sends Alpaca HTTP requests through one kept-alive httplib client and turns every outcome into an
 * AlpacaReply. Get and Put each bump the transaction counter, set the time-outs for that call,
 * send, and pass the result to Finish. Finish sorts the result into no answer, a non-200 status,
 * malformed JSON, or a parsed JSON object. Exceptions from the transport or the helpers are caught
 * in Get and Put and become failures, so callers only ever see statuses. UrlEncode and
 * FormatAlpacaNumber build form values whose text does not depend on the locale.
 */
#include "corvale/mount/alpaca_client.h"

#include <httplib.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "platform/c_format.h"

namespace corvale {

namespace {

// Limits how much of an error body is read into a failure message; a long error page contributes
// at most 160 characters before blanks are collapsed.
constexpr std::size_t kQuotedBodyMax = 160;

// Gives plain words for the transport errors a user is most likely to meet; any other error keeps
// httplib's own text.
std::string Reason(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection:
            return "connection refused or unreachable";
        case httplib::Error::ConnectionTimeout:
            return "connection timed out";
        case httplib::Error::Read:
            return "no reply in time, or the reply was cut off";
        case httplib::Error::Write:
            return "the request could not be sent";
        case httplib::Error::Canceled:
            return "the reply took too long";
        default:
            return httplib::to_string(error);
    }
}

// A short, single-line excerpt of a plain-text error body, blanks collapsed.
std::string Excerpt(const std::string& body) {
    std::string text;
    // Only the first kQuotedBodyMax characters are scanned. Each run of blanks becomes one space,
    // and leading blanks are dropped, so "Not\n\n  found " becomes "Not found".
    for (char c : body.substr(0, kQuotedBodyMax)) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!blank) {
            text += c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    // A blank at the very end of the slice still adds one space, and that space is removed here.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace

// Copies unreserved characters as they are and writes every other byte as %XX in upper-case hex,
// so "a b/1" becomes "a%20b%2F1". It works byte by byte, so a multi-byte UTF-8 character gives one
// %XX per byte.
std::string UrlEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Holds '%', two hex digits and the terminator that snprintf writes.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

// to_chars without a format gives the shortest text that reads back as the same double, and it
// ignores the locale, so 0.5 is always "0.5" and never "0,5".
std::string FormatAlpacaNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // result.ptr marks the end of the written text; to_chars writes no terminator.
    return std::string(buffer, result.ptr);
}

AlpacaClient::AlpacaClient(std::string host, int port, AlpacaTimeouts timeouts,
                           std::uint32_t clientId)
    : host_(std::move(host)), port_(port), timeouts_(timeouts), clientId_(clientId) {
    // The client is created once and kept alive so that successive requests can reuse one
    // connection; TCP_NODELAY sends small requests without waiting.
    http_ = std::make_unique<httplib::Client>(host_, port_);
    http_->set_keep_alive(true);
    http_->set_tcp_nodelay(true);
    ApplyTimeouts(0);
}

AlpacaClient::~AlpacaClient() = default;

// Runs before every request because Put may widen the read time-out, and the next call has to
// narrow it back. Only the read time-out grows: readMs 3000 with extraReadMs 1500 gives 4500,
// while the write time-out stays at readMs.
void AlpacaClient::ApplyTimeouts(int extraReadMs) {
    http_->set_connection_timeout(std::chrono::milliseconds(timeouts_.connectMs));
    http_->set_read_timeout(std::chrono::milliseconds(timeouts_.readMs + extraReadMs));
    http_->set_write_timeout(std::chrono::milliseconds(timeouts_.readMs));
}

// The order of the checks matters: no result, then HTTP status, then JSON. Any status other than
// 200, including other 2xx codes, is a failure.
AlpacaReply AlpacaClient::Finish(const std::string& what, httplib::Result& result) {
    AlpacaReply reply;
    const std::string where = FormatC("%s:%d", host_.c_str(), port_);
    if (!result) {
        reply.status = DriverStatus::Failure("No answer from the Alpaca device at " + where +
                                             " to " + what + ": " + Reason(result.error()));
        return reply;
    }
    if (result->status != 200) {
        std::string text = FormatC("The Alpaca device at %s refused %s with HTTP %d", where.c_str(),
                                   what.c_str(), result->status);
        const std::string excerpt = Excerpt(result->body);
        if (!excerpt.empty()) {
            text += ": " + excerpt;
        }
        reply.status = DriverStatus::Failure(text);
        return reply;
    }
    // Parses with exceptions turned off, so a bad body gives a discarded value instead of
    // throwing.
    reply.body = nlohmann::json::parse(result->body, nullptr, false);
    if (reply.body.is_discarded() || !reply.body.is_object()) {
        // A body that parses but is not an object, such as an array or a number, also fails. The
        // body is reset to null so that callers never read it.
        reply.body = nlohmann::json();
        reply.status = DriverStatus::Failure("The Alpaca device at " + where + " answered " + what +
                                             " with malformed JSON");
    }
    return reply;
}

AlpacaReply AlpacaClient::Get(const std::string& path) {
    const std::string what = "GET " + path;
    try {
        // Incremented before sending, so the first request carries 1. LastTransactionId names the
        // request sent most recently, even when that request failed.
        ++transactionId_;
        const std::string target = FormatC("%s?ClientID=%u&ClientTransactionID=%u", path.c_str(),
                                           clientId_, transactionId_);
        // Undoes any widening of the read time-out left by an earlier Put.
        ApplyTimeouts(0);
        httplib::Result result =
            http_->Get(target, httplib::Headers{{"Accept", "application/json"}});
        return Finish(what, result);
    } catch (const std::exception& e) {
        AlpacaReply reply;
        reply.status = DriverStatus::Failure(what + " failed: " + e.what());
        return reply;
    } catch (...) {
        AlpacaReply reply;
        reply.status = DriverStatus::Failure(what + " failed");
        return reply;
    }
}

AlpacaReply AlpacaClient::Put(const std::string& path, const AlpacaFormFields& fields,
                              int extraReadMs) {
    const std::string what = "PUT " + path;
    try {
        ++transactionId_;
        std::string body;
        // Every encoded field is followed by '&', so the IDs can always be appended last; with no
        // fields the body holds only the IDs.
        for (const auto& [key, value] : fields) {
            body += UrlEncode(key) + "=" + UrlEncode(value) + "&";
        }
        body += FormatC("ClientID=%u&ClientTransactionID=%u", clientId_, transactionId_);
        ApplyTimeouts(extraReadMs);
        httplib::Result result = http_->Put(path, httplib::Headers{{"Accept", "application/json"}},
                                            body, "application/x-www-form-urlencoded");
        return Finish(what, result);
    } catch (const std::exception& e) {
        AlpacaReply reply;
        reply.status = DriverStatus::Failure(what + " failed: " + e.what());
        return reply;
    } catch (...) {
        AlpacaReply reply;
        reply.status = DriverStatus::Failure(what + " failed");
        return reply;
    }
}

}  // namespace corvale
