#pragma once

#include <netinet/in.h>

#include <string>
#include <string_view>

#include "corvale/telemetry/broadcast_settings.h"
#include "corvale/telemetry/datagram_sink.h"
#include "platform/log_sink.h"

namespace corvale {

// Broadcasts status datagrams over UDP. The socket (broadcast and address reuse on, any local
// port) is created on the first datagram sent while broadcasting is on and then kept; while
// broadcasting is off nothing is created and nothing leaves the machine.
//
// A socket that cannot be created does not end the program: the failure is reported once to
// `reporter` and the datagrams are dropped; creation is tried again with the next datagram,
// and a later failure streak is reported again. Sends never block.
class UdpStatusSender final : public DatagramSink {
public:
    enum class SendCode {
        kSent,
        kDisabled,    // broadcasting is off
        kNoSocket,    // the socket could not be created
        kBadAddress,  // the address or port of the settings is not valid
        kSendFailed,  // the system refused the datagram
    };

    explicit UdpStatusSender(LogSink* reporter = nullptr) : reporter_(reporter) {}
    ~UdpStatusSender() override;
    UdpStatusSender(const UdpStatusSender&) = delete;
    UdpStatusSender& operator=(const UdpStatusSender&) = delete;

    // Takes the settings in force; the next datagram goes to the new address and port with
    // the same socket. An address that is not valid is reported once.
    void SetSettings(const BroadcastSettings& settings);
    const BroadcastSettings& Settings() const { return settings_; }

    void SendDatagram(std::string_view text) override { Send(text); }
    SendCode Send(std::string_view text);

    bool HasSocket() const { return fd_ >= 0; }

    // Lets tests stand in for a system without sockets: creation then fails.
    void SimulateSocketFailureForTest(bool fail) { simulateSocketFailure_ = fail; }

private:
    bool EnsureSocket();
    void Report(std::string_view text);

    LogSink* reporter_;
    BroadcastSettings settings_;
    sockaddr_in destination_{};
    bool destinationValid_ = false;
    std::string reportedBadAddress_;
    int fd_ = -1;
    bool socketFailureReported_ = false;
    bool simulateSocketFailure_ = false;
};

}  // namespace corvale
