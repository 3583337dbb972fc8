#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvale {

// Where the status datagrams go. The session and the guide step take one of these (or none),
// so that tests can see what would have been broadcast.
class DatagramSink {
public:
    virtual ~DatagramSink() = default;

    // Sends one datagram; failures are the sink's own business and never reach the caller.
    virtual void SendDatagram(std::string_view text) = 0;
};

// Keeps every datagram, in order (tests).
class RecordingDatagramSink final : public DatagramSink {
public:
    void SendDatagram(std::string_view text) override { datagrams_.emplace_back(text); }

    const std::vector<std::string>& Datagrams() const { return datagrams_; }
    void Clear() { datagrams_.clear(); }

private:
    std::vector<std::string> datagrams_;
};

}  // namespace corvale
