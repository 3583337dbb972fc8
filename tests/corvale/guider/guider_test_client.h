/*
 * Provides a loopback TCP client for the guider server. It connects on construction, sends raw or
 * JSON request lines, and drains whatever has arrived without blocking. Drained text is split into
 * lines: objects with an "Event" key go to events, everything else parsed goes to responses, and
 * lines lacking a CR or failing to parse are counted. Response and EventsNamed search those lists.
 * FreeLoopbackPort finds an unused loopback port by binding to port 0.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvale::test {

using nlohmann::json;

// A client of the event server over loopback, as an imaging suite would be: it writes request
// lines and reads whatever has arrived without waiting.
class GuiderTestClient {
public:
    // Send appends lineEnd. A failed socket or connect leaves connected_ false and raises no
    // error.
    explicit GuiderTestClient(int port, const char* lineEnd = "\r\n") : lineEnd_(lineEnd) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<std::uint16_t>(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    }
    ~GuiderTestClient() { Close(); }
    GuiderTestClient(const GuiderTestClient&) = delete;
    GuiderTestClient& operator=(const GuiderTestClient&) = delete;

    bool Connected() const { return connected_; }
    // Close can be called more than once, because fd_ is reset to -1.
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    void SendRaw(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE. The loop covers partial writes. On an error or a zero result, the rest of
            // the bytes is dropped.
            const ssize_t sent = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0) {
                return;
            }
            at += static_cast<std::size_t>(sent);
        }
    }
    void Send(const json& request) { SendRaw(request.dump() + lineEnd_); }

    // Reads what has arrived; false when the server closed the connection.
    bool Drain() {
        char buffer[8192];
        for (;;) {
            // MSG_DONTWAIT returns -1 at once when nothing is waiting, which ends the loop. A
            // result of 0 means the server closed the connection.
            const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                pending_.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) {
                closedByServer_ = true;
            }
            break;
        }
        std::size_t end;
        // Any unfinished last line stays in pending_ for the next Drain.
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            // The CR is stripped and every line lacking it is counted. An empty line is counted
            // here and then fails to parse as well.
            if (line.empty() || line.back() != '\r') {
                ++linesWithoutCr;
            } else {
                line.pop_back();
            }
            // Parsing with exceptions off yields a discarded value instead of throwing.
            json value = json::parse(line, nullptr, false);
            if (value.is_discarded()) {
                ++unreadableLines;
                continue;
            }
            // Batch arrays and anything else without "Event" go to responses.
            if (value.is_object() && value.contains("Event")) {
                events.push_back(value);
            } else {
                responses.push_back(value);
            }
        }
        return !closedByServer_;
    }

    // The response with this id, if it has arrived.
    const json* Response(const json& id) const {
        // Returns the first match in arrival order. The pointer is invalidated when responses
        // grows.
        for (const json& response : responses) {
            if (response.is_object() && response.contains("id") && response["id"] == id) {
                return &response;
            }
        }
        return nullptr;
    }

    // Returns copies of the events with this name, in arrival order.
    std::vector<json> EventsNamed(const std::string& name) const {
        std::vector<json> found;
        for (const json& event : events) {
            if (event["Event"] == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    std::vector<json> events;
    std::vector<json> responses;
    int linesWithoutCr = 0;
    int unreadableLines = 0;

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByServer_ = false;
    std::string pending_;
    std::string lineEnd_;
};

// A TCP port on 127.0.0.1 that nobody listens on right now, for a server that is given a
// port number rather than asked for any free one.
inline int FreeLoopbackPort() {
    // Port 0 lets the system choose a port, and getsockname reads it back. The socket is closed
    // before returning, and 0 is returned if bind or getsockname fails.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) == 0) {
        port = ntohs(where.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace corvale::test
