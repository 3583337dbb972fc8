/*
 * Runs a UDP responder for Alpaca discovery. Start binds the socket, records the port actually
 * bound and starts a thread in Run, which waits in poll on the socket and an eventfd and sends a
 * JSON reply with the HTTP port back to each valid asker. Stop raises stopping_, writes the
 * eventfd to end the wait, joins the thread and closes both descriptors. Start calls Stop first,
 * so a second Start replaces the earlier socket and thread.
 */
#include "simulator/alpaca/alpaca_discovery_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvale::sim {

namespace {

constexpr std::string_view kDiscoveryPrefix = "alpacadiscovery";

}  // namespace

bool AlpacaDiscoveryResponder::Start(const std::string& bindAddress, int port, int alpacaPort,
                                     std::string* error) {
    std::string ignored;
    // A null error pointer is allowed; messages then go to a local string.
    error = error != nullptr ? error : &ignored;
    Stop();
    alpacaPort_ = alpacaPort;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        *error = std::string("cannot create the discovery socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
        *error = "not an IPv4 address: " + bindAddress;
        Stop();
        return false;
    }
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = "cannot bind the discovery port " + bindAddress + ":" + std::to_string(port) +
                 ": " + std::strerror(errno);
        Stop();
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 the kernel picks a port, and getsockname reads back the one bound, which Port()
    // reports.
    port_ = ntohs(address.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        *error = std::string("cannot create the discovery wake-up: ") + std::strerror(errno);
        Stop();
        return false;
    }
    // Cleared only after setup, because the Stop calls above set it; the thread must start with it
    // false or Run would return at once.
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void AlpacaDiscoveryResponder::Stop() {
    // Set before the wake-up so Run sees it on waking. With nothing started both descriptors are
    // -1 and the thread is not joinable, so only the flag changes.
    stopping_ = true;
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int* fd : {&socket_, &wake_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void AlpacaDiscoveryResponder::Run() {
    const std::string answer = "{\"AlpacaPort\":" + std::to_string(alpacaPort_) + "}";
    while (!stopping_) {
        pollfd waiting[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // The eventfd is never read, so once written it stays readable; a wake-up, a failed poll
        // or an event without input goes back to the stopping_ check.
        if (::poll(waiting, 2, -1) <= 0 || (waiting[1].revents & POLLIN) != 0 ||
            (waiting[0].revents & POLLIN) == 0) {
            continue;
        }
        char buffer[128];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t received = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr*>(&sender), &length);
        // A request needs the 15-byte prefix plus a version character, so "alpacadiscovery1" is
        // the shortest at 16 bytes; bytes after the version are ignored and longer datagrams are
        // cut to the buffer.
        if (received < static_cast<ssize_t>(kDiscoveryPrefix.size()) + 1) {
            continue;
        }
        const std::string_view request(buffer, static_cast<std::size_t>(received));
        const char version = request[kDiscoveryPrefix.size()];
        if (request.substr(0, kDiscoveryPrefix.size()) != kDiscoveryPrefix || version < '1' ||
            version > '9') {
            continue;
        }
        ::sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                 length);
    }
}

}  // namespace corvale::sim
