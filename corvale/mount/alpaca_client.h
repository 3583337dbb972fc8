#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvale/mount/driver_status.h"

namespace httplib {
class Client;
class Result;
}  // namespace httplib

namespace corvale {

// How long an Alpaca request may take: a dead or silent server must never hold the program.
struct AlpacaTimeouts {
    int connectMs = 1000;
    int readMs = 3000;  // longest pause while waiting for a reply
};

using AlpacaFormFields = std::vector<std::pair<std::string, std::string>>;

// A parsed Alpaca reply: its JSON object, or the failure that kept it.
struct AlpacaReply {
    nlohmann::json body;
    DriverStatus status = DriverStatus::Success();

    bool Ok() const { return status.Ok(); }
};

// HTTP/JSON transport to one Alpaca server. Every request carries this client's ClientID and
// the next ClientTransactionID. A reply counts only when it is HTTP 200 with a JSON object;
// anything else (no connection, time-out, HTTP error, broken JSON) is a failure whose
// description says what happened. Nothing throws.
class AlpacaClient {
public:
    AlpacaClient(std::string host, int port, AlpacaTimeouts timeouts, std::uint32_t clientId);
    ~AlpacaClient();
    AlpacaClient(const AlpacaClient&) = delete;
    AlpacaClient& operator=(const AlpacaClient&) = delete;

    // GET `path` (e.g. "/api/v1/telescope/0/declination") with the IDs in the query.
    AlpacaReply Get(const std::string& path);

    // PUT `path` with `fields` and the IDs as a form body. `extraReadMs` widens the read
    // time-out for calls that may legitimately take longer (a blocking pulse).
    AlpacaReply Put(const std::string& path, const AlpacaFormFields& fields, int extraReadMs = 0);

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    std::uint32_t LastTransactionId() const { return transactionId_; }

private:
    AlpacaReply Finish(const std::string& what, httplib::Result& result);
    void ApplyTimeouts(int extraReadMs);

    std::string host_;
    int port_;
    AlpacaTimeouts timeouts_;
    std::uint32_t clientId_;
    std::uint32_t transactionId_ = 0;
    std::unique_ptr<httplib::Client> http_;
};

// Percent-encoding for form fields and query values.
std::string UrlEncode(const std::string& text);

// Formats a number with '.' as decimal point whatever the locale, shortest exact form.
std::string FormatAlpacaNumber(double value);

}  // namespace corvale
