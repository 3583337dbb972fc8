/*
 * Sends status text as single UDP datagrams to the address in the current settings. SetSettings
 * parses and caches the destination once, so Send only has to check the enabled flag, open the
 * socket on first use through EnsureSocket and check the cached validity before each non-blocking
 * sendto. Address and socket problems go to the optional reporter, each reported once per streak
 * rather than on every datagram.
 */
#include "corvale/telemetry/udp_status_sender.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvale {

UdpStatusSender::~UdpStatusSender() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void UdpStatusSender::SetSettings(const BroadcastSettings& settings) {
    settings_ = settings;
    destination_ = sockaddr_in{};
    destination_.sin_family = AF_INET;
    // The port is range-checked before the cast to uint16, so 70000 is refused rather than
    // wrapping to 4464. inet_pton only accepts a numeric IPv4 address; a host name makes the
    // destination invalid.
    destinationValid_ = settings.port > 0 && settings.port <= 65535 &&
                        inet_pton(AF_INET, settings.address.c_str(), &destination_.sin_addr) == 1;
    if (destinationValid_) {
        destination_.sin_port = htons(static_cast<std::uint16_t>(settings.port));
        // Forgetting the reported key lets the same bad address be reported again if it comes back
        // after a good one.
        reportedBadAddress_.clear();
        return;
    }
    const std::string key = settings.address + ":" + std::to_string(settings.port);
    // Reported only while broadcasting is on, and only when the address:port pair differs from the
    // last one reported, so repeated calls with the same bad value stay quiet.
    if (settings.enabled && key != reportedBadAddress_) {
        reportedBadAddress_ = key;
        Report("Status broadcast address is not valid: " + key);
    }
}

UdpStatusSender::SendCode UdpStatusSender::Send(std::string_view text) {
    if (!settings_.enabled) {
        return SendCode::kDisabled;
    }
    // The socket is tried before the address is checked, so an enabled sender with a bad address
    // still creates and keeps a socket and then returns kBadAddress.
    if (!EnsureSocket()) {
        return SendCode::kNoSocket;
    }
    if (!destinationValid_) {
        return SendCode::kBadAddress;
    }
    ssize_t sent;
    // A signal interrupting sendto is retried. Any other error drops the datagram, including
    // EAGAIN from the non-blocking socket.
    do {
        sent = sendto(fd_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&destination_), sizeof destination_);
    } while (sent < 0 && errno == EINTR);
    // A short count counts as a failure too.
    return sent == static_cast<ssize_t>(text.size()) ? SendCode::kSent : SendCode::kSendFailed;
}

bool UdpStatusSender::EnsureSocket() {
    if (fd_ >= 0) {
        return true;
    }
    int fd = -1;
    // When the test switch skips socket(), the report shows the EMFILE message.
    int error = EMFILE;
    if (!simulateSocketFailure_) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // errno is captured at once, before setsockopt or close can overwrite it.
        error = errno;
    }
    const int on = 1;
    // If either option fails, the descriptor is closed and the case is handled like a creation
    // failure, reporting that option's errno.
    if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
                    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)) {
        error = errno;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        if (!socketFailureReported_) {
            socketFailureReported_ = true;
            Report(std::string("Status broadcast socket could not be created, broadcasting is "
                               "off: ") +
                   std::strerror(error));
        }
        return false;
    }
    fd_ = fd;
    // Success rearms the report, so a later failure streak is announced again.
    socketFailureReported_ = false;
    return true;
}

void UdpStatusSender::Report(std::string_view text) {
    if (reporter_ != nullptr) {
        reporter_->Write(text);
    }
}

}  // namespace corvale
