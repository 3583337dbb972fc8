#include "simulator/alpaca/alpaca_http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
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

AlpacaHttpServer::AlpacaHttpServer(Handler handler, AlpacaHttpLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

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
    finished_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int on = 1;
    if (listener_ < 0 || wake_ < 0 || finished_ < 0 ||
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
    if (finished_ >= 0) {
        ::close(finished_);
        finished_ = -1;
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
        pollfd waits[3] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}, {finished_, POLLIN, 0}};
        if (::poll(waits, 3, -1) < 0 && errno != EINTR) {
            return;
        }
        if (waits[1].revents != 0) {
            return;
        }
        if (waits[2].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(finished_, &count, sizeof count);
            ReapFinished(false);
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
        Admit(fd);
    }
}

void AlpacaHttpServer::Admit(int fd) {
    ReapFinished(false);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    AcknowledgeQuickly(fd);
    // A client that does not read its replies must not hold a connection's thread forever.
    const timeval sendLimit{limits_.idleTimeoutMs / 1000, (limits_.idleTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    std::lock_guard<std::mutex> guard(connectionsLock_);
    if (static_cast<int>(connections_.size()) >= limits_.maxConnections) {
        // Tell the client why; a fresh socket takes a short reply without waiting.
        const std::string busy = FormatHttpReply(
            HttpReply{503, "text/plain", "too many connections; try again later"}, false);
        [[maybe_unused]] const ssize_t n =
            ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        // Take what the client already sent (a little: a flood must not hold this thread), so
        // that closing does not reset the connection before the reply is read.
        char scratch[kReadChunk];
        for (int reads = 0; reads < 4; ++reads) {
            if (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) <= 0) {
                break;
            }
        }
        ::close(fd);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection& ref = *connection;
    connections_.push_back(std::move(connection));
    ref.thread = std::thread([this, &ref] { Serve(ref); });
}

void AlpacaHttpServer::Serve(Connection& connection) {
    using Clock = std::chrono::steady_clock;
    const int fd = connection.fd;
    std::string buffer;
    bool continueSent = false;
    // A request must arrive whole within the deadline from its first byte, however slowly the
    // bytes trickle in; between requests only the idle timeout applies.
    Clock::time_point requestDeadline = Clock::time_point::max();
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
            requestDeadline = Clock::time_point::max();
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
        const Clock::time_point now = Clock::now();
        if (!buffer.empty() && requestDeadline == Clock::time_point::max()) {
            requestDeadline = now + std::chrono::milliseconds(limits_.requestDeadlineMs);
        }
        int waitMs = limits_.idleTimeoutMs;
        if (!buffer.empty()) {
            if (now >= requestDeadline) {
                const HttpReply late{408, "text/plain", "request not complete in time"};
                SendAll(fd, FormatHttpReply(late, false));
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(requestDeadline - now);
            waitMs = static_cast<int>(left.count()) + 1;
        }
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(waits, 2, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0 && !buffer.empty()) {
            continue;  // the deadline passed: answered above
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
    // Marked before the peer can see the end, so that a client that reconnects at once finds
    // the slot free; the accept thread joins and closes.
    connection.done = true;
    ::shutdown(fd, SHUT_RDWR);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(finished_, &one, sizeof one);
}

}  // namespace corvale::sim
