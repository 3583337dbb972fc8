#include "simulator/alpaca/alpaca_http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

namespace corvale::sim {

namespace {

constexpr int kListenBacklog = 64;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr int kBusyRetryMs = 20;

bool ResolveIpv4(const std::string& host, in_addr& address) {
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// Writes all of `data`; a reply that fits the socket buffer leaves in one call.
// Acknowledge at once what arrives: a client with Nagle's algorithm on sends a PUT's body only
// when its headers were acknowledged, and a delayed acknowledgement would hold it 40 ms. Linux
// leaves quick-ack mode on its own, so this is renewed after every read.
void AcknowledgeQuickly(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

AlpacaHttpServer::AlpacaHttpServer(Handler handler) : handler_(std::move(handler)) {}

AlpacaHttpServer::~AlpacaHttpServer() {
    Stop();
}

bool AlpacaHttpServer::Start(const std::string& bindAddress, int port, std::string* error) {
    std::string ignored;
    error = error != nullptr ? error : &ignored;
    Stop();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 0 || port > 65535 || !ResolveIpv4(bindAddress, address.sin_addr)) {
        *error = "cannot bind " + bindAddress + ":" + std::to_string(port) +
                 ": not an IPv4 address of this machine";
        return false;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int on = 1;
    if (listener_ < 0 || wake_ < 0 ||
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, kListenBacklog) != 0) {
        *error =
            "cannot bind " + bindAddress + ":" + std::to_string(port) + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
    boundAddress_ = text;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void AlpacaHttpServer::Stop() {
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    {
        // Unblocks connections that are in the middle of sending a large reply.
        std::lock_guard<std::mutex> guard(connectionsLock_);
        for (const auto& connection : connections_) {
            ::shutdown(connection->fd, SHUT_RDWR);
        }
    }
    ReapFinished(true);
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
    if (wake_ >= 0) {
        ::close(wake_);
        wake_ = -1;
    }
    port_ = 0;
}

void AlpacaHttpServer::ReapFinished(bool all) {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->done) {
                finished.splice(finished.end(), connections_, it++);
            } else {
                ++it;
            }
        }
    }
    for (const auto& connection : finished) {
        connection->thread.join();
        ::close(connection->fd);
    }
}

void AlpacaHttpServer::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (waits[1].revents != 0) {
            return;
        }
        if ((waits[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the connection stays queued; do not spin on it.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryMs));
            }
            continue;
        }
        ReapFinished(false);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        AcknowledgeQuickly(fd);
        std::lock_guard<std::mutex> guard(connectionsLock_);
        if (static_cast<int>(connections_.size()) >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection& ref = *connection;
        connections_.push_back(std::move(connection));
        ref.thread = std::thread([this, &ref] { Serve(ref); });
    }
}

void AlpacaHttpServer::Serve(Connection& connection) {
    const int fd = connection.fd;
    std::string buffer;
    bool continueSent = false;
    for (;;) {
        HttpRequest request;
        const HttpParseResult parsed = ParseHttpRequest(buffer, request);
        if (parsed.state == HttpParseState::kBad) {
            HttpReply reply{parsed.errorStatus, "text/plain", parsed.error};
            SendAll(fd, FormatHttpReply(reply, false));
            break;
        }
        if (parsed.state == HttpParseState::kComplete) {
            buffer.erase(0, parsed.consumed);
            continueSent = false;
            HttpReply reply;
            try {
                reply = handler_(request);
            } catch (const std::exception& e) {
                reply = HttpReply{500, "text/plain", std::string("Device failure: ") + e.what()};
            } catch (...) {
                reply = HttpReply{500, "text/plain", "Device failure"};
            }
            if (!SendAll(fd, FormatHttpReply(reply, request.keepAlive)) || !request.keepAlive) {
                break;
            }
            continue;
        }
        if (parsed.expectContinue && !continueSent) {
            SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            continueSent = true;
        }
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(waits, 2, kIdleTimeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || waits[1].revents != 0) {
            break;
        }
        char chunk[kReadChunk];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        AcknowledgeQuickly(fd);
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_RDWR);
    connection.done = true;
}

}  // namespace corvale::sim
