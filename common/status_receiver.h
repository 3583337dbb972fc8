#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvale {

// A non-blocking UDP socket that takes the status datagrams (Pelwatch, tests). Reading never
// waits: a tick takes what has arrived.
class StatusReceiver {
public:
    enum class ReceiveCode {
        kDatagram,  // `text` holds a datagram
        kNone,      // nothing waiting
        kClosed,    // not open
        kError,     // the socket reported an error
    };

    struct Received {
        ReceiveCode code = ReceiveCode::kNone;
        std::string text;
        // True when the datagram was longer than kMaxDatagramLength: `text` then holds one
        // byte more than that, which the STATUS parser refuses as oversized.
        bool oversized = false;
    };

    StatusReceiver() = default;
    ~StatusReceiver();
    StatusReceiver(const StatusReceiver&) = delete;
    StatusReceiver& operator=(const StatusReceiver&) = delete;

    // Binds to `port` (0: a port chosen by the system) on the IPv4 address `bindAddress`
    // ("0.0.0.0" for every local address). Closes any earlier socket first. False when the
    // address is not valid or the port cannot be bound.
    bool Open(std::uint16_t port, std::string_view bindAddress = "0.0.0.0");
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // The port bound, 0 when closed.
    std::uint16_t Port() const;

    Received Receive();

private:
    int fd_ = -1;
};

}  // namespace corvale
