/*
 * Wraps one non-blocking IPv4 UDP socket. Open checks the address, creates and binds the socket
 * and stores the descriptor only on success. Receive polls once per call, and Close or the
 * destructor releases the socket.
 */
#include "common/status_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/status_fields.h"

namespace corvale {

StatusReceiver::~StatusReceiver() {
    Close();
}

bool StatusReceiver::Open(std::uint16_t port, std::string_view bindAddress) {
    Close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const std::string host(bindAddress);
    // The address is checked before the socket exists, so a bad address leaves nothing to close.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void StatusReceiver::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// getsockname reports the port actually bound, so after Open with port 0 this returns the port the
// system chose.
std::uint16_t StatusReceiver::Port() const {
    if (fd_ < 0) {
        return 0;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

StatusReceiver::Received StatusReceiver::Receive() {
    Received received;
    if (fd_ < 0) {
        received.code = ReceiveCode::kClosed;
        return received;
    }
    // One byte over the limit: a datagram that fills the buffer is known to be too long. With
    // MSG_TRUNC the length can exceed the buffer, so the copy is capped at the buffer size. An
    // empty datagram still gives kDatagram with empty text.
    char buffer[kMaxDatagramLength + 1];
    // MSG_TRUNC makes the call return the datagram's real length even when it is cut.
    ssize_t length;
    do {
        length = recv(fd_, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
        received.code =
            errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveCode::kNone : ReceiveCode::kError;
        return received;
    }
    const std::size_t size = static_cast<std::size_t>(length);
    received.code = ReceiveCode::kDatagram;
    received.oversized = size > kMaxDatagramLength;
    received.text.assign(buffer, size < sizeof buffer ? size : sizeof buffer);
    return received;
}

}  // namespace corvale
