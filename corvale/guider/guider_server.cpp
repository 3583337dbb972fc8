/*
 * Serves the guider protocol over non-blocking TCP. Open binds a listening socket, and Start puts
 * Poll on the session's timer. Each Poll accepts new clients and splits their input into lines. It
 * hands each line to GuiderProtocol::HandleLine, writes the response to the asker and broadcasts
 * the deferred events to everyone. It then lets the protocol Watch and drops clients that are
 * finished or broken. Output waits in each client's buffer and is flushed with non-blocking sends,
 * while the limits bound accepts, reads, requests and pending output.
 */
#include "corvale/guider/guider_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvale {

namespace {

// Caps accepts per poll so that a burst of connections cannot hold the event thread; the rest wait
// in the listen backlog for the next poll.
constexpr int kMaxAcceptPerPoll = 16;
constexpr const char* kLineEnd = "\r\n";

// MSG_DONTWAIT keeps this from blocking, and MSG_NOSIGNAL stops a peer that has already closed
// from raising SIGPIPE; a partial or failed send is ignored.
void SendNow(int fd, const std::string& text) {
    // Best effort on a connection about to be closed.
    [[maybe_unused]] const ssize_t sent =
        send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

GuiderServer::GuiderServer(GuiderProtocol& protocol, Scheduler& scheduler, LogSink* reporter,
                           GuiderServerLimits limits)
    : protocol_(protocol), scheduler_(scheduler), reporter_(reporter), limits_(limits) {
    // Events that the protocol emits outside a request reach every client through this hook.
    protocol_.SetBroadcast([this](const std::string& line) { Broadcast(line); });
}

GuiderServer::~GuiderServer() {
    // Detached before closing, so that the protocol's writer no longer refers to this server once
    // it is gone.
    protocol_.SetBroadcast(nullptr);
    Close();
}

bool GuiderServer::Open(const std::string& address, int port, std::string* error) {
    // Any earlier listener and all clients are closed first, so Open can be called again to move
    // to another address or port.
    Close();
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    sockaddr_in where{};
    where.sin_family = AF_INET;
    // Checked before the cast to 16 bits, which would otherwise wrap silently, e.g. 70000 to 4464.
    if (port < 0 || port > 65535) {
        return fail("port out of range");
    }
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        return fail("not an IPv4 address: " + address);
    }
    // Non-blocking, so accept4 in Accept returns at once when no connection is waiting.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    const int yes = 1;
    // Lets a restarted server bind the port while old connections linger; a failure here is not
    // treated as fatal.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        listen(fd, 16) != 0) {
        // errno is captured before close, which may overwrite it.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // With port 0 the kernel picks a free port; reading it back lets Port report the real one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    listenFd_ = fd;
    port_ = ntohs(bound.sin_port);
    return true;
}

void GuiderServer::Close() {
    // The timer is stopped first, so no Poll runs against sockets that are being closed.
    scheduler_.StopTimer(kGuiderPollTimer);
    for (Client& client : clients_) {
        ::close(client.fd);
    }
    clients_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

void GuiderServer::Start() {
    scheduler_.StartTimer(kGuiderPollTimer, kPollPeriodMs, [this] { Poll(); });
}

GuiderPollStats GuiderServer::Poll() {
    GuiderPollStats stats;
    // Without a listener a poll does nothing, not even Watch.
    if (listenFd_ < 0) {
        return stats;
    }
    Accept(stats);
    // A request may broadcast: clients are served by index while the list stays put.
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        Serve(clients_[i], stats);
    }
    // Runs on every poll after the requests, so guide operations and settle timeouts advance even
    // without traffic.
    protocol_.Watch();
    // A client that has ended its input is kept until all its queued output has been sent, so a
    // half-closed client still gets its answers.
    const auto end = std::remove_if(clients_.begin(), clients_.end(), [](const Client& client) {
        return client.broken || (client.endOfInput && client.output.empty());
    });
    for (auto it = end; it != clients_.end(); ++it) {
        ::close(it->fd);
        ++stats.clientsDropped;
    }
    clients_.erase(end, clients_.end());
    return stats;
}

void GuiderServer::Accept(GuiderPollStats& stats) {
    for (int i = 0; i < kMaxAcceptPerPoll; ++i) {
        // Accepted sockets are non-blocking too, so recv and send never wait.
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // At the limit the connection is accepted only to be told why and closed; the loop goes on
        // draining other pending connections.
        if (clients_.size() >= limits_.maxClients) {
            SendNow(fd,
                    RpcErrorText(nullptr, kRpcInternalError, "too many connections") + kLineEnd);
            ::close(fd);
            ++stats.refusedConnections;
            continue;
        }
        const int yes = 1;
        // Disables Nagle's algorithm so that short JSON lines leave without delay.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        Client client;
        client.fd = fd;
        client.splitter = RemoteLineSplitter(kMaxRpcLineLength);
        clients_.push_back(std::move(client));
        ++stats.accepted;
        // Catch-up events go only to the new client, through Write, so they obey the output limit.
        for (const std::string& line : protocol_.CatchUpEvents()) {
            Write(clients_.back(), line);
        }
    }
}

void GuiderServer::Serve(Client& client, GuiderPollStats& stats) {
    // Sends output that an earlier send left behind before reading more.
    Flush(client);
    std::vector<RemoteLineSplitter::Piece> pieces;
    char buffer[2048];
    std::size_t total = 0;
    // Stops when the socket would block, the peer closes, an error occurs or the byte budget is
    // spent; with 8192 that is four full 2048-byte reads, and the rest waits for the next poll.
    while (!client.endOfInput && !client.broken && total < limits_.maxReadPerPoll) {
        const std::size_t want = std::min(sizeof buffer, limits_.maxReadPerPoll - total);
        const ssize_t got = recv(client.fd, buffer, want, MSG_DONTWAIT);
        if (got > 0) {
            total += static_cast<std::size_t>(got);
            client.splitter.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), pieces);
        } else if (got == 0) {
            client.endOfInput = true;
            // Hands over a final line that had no line end.
            client.splitter.Finish(pieces);
        } else if (errno == EINTR) {
            continue;
        } else {
            // EAGAIN only means there is nothing more to read now; any other error marks the
            // client broken.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                client.broken = true;
            }
            break;
        }
    }
    // Each line looks the client up again by fd, because a reference into clients_ would dangle if
    // the vector reallocated.
    const int fd = client.fd;
    int requests = 0;
    for (const RemoteLineSplitter::Piece& piece : pieces) {
        // The client list may grow while a request runs (never during Serve, but be safe).
        auto self = std::find_if(clients_.begin(), clients_.end(),
                                 [fd](const Client& c) { return c.fd == fd; });
        if (self == clients_.end()) {
            return;
        }
        // An overlong line is not parsed, so its error carries a null id.
        if (piece.overlong) {
            ++stats.refusedRequests;
            Write(*self, RpcErrorText(nullptr, kRpcInternalError, "too big"));
            continue;
        }
        if (piece.line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;  // blank lines are no requests
        }
        // Lines beyond the per-poll request budget are answered with an error, not queued; the
        // flood is reported once for the server's lifetime.
        if (requests >= limits_.maxRequestsPerPoll) {
            ++stats.refusedRequests;
            if (!reportedFlood_) {
                reportedFlood_ = true;
                Report("Guider server: refused a flood of requests");
            }
            // Still answered by id, so that a client waiting for it does not wait forever.
            const RpcLine parsed = ParseRpcLine(piece.line);
            // Only a single request that is not a batch has a usable id; anything else gets a null
            // id.
            const nlohmann::json id =
                !parsed.batch && parsed.requests.size() == 1 ? parsed.requests[0].id : nullptr;
            Write(*self, RpcErrorText(id, kRpcInternalError, "too many requests"));
            continue;
        }
        ++requests;
        ++stats.requests;
        // Events caused by the request are held by the protocol, so the asker's response is
        // written before they are broadcast below.
        const std::string response = protocol_.HandleLine(piece.line);
        self = std::find_if(clients_.begin(), clients_.end(),
                            [fd](const Client& c) { return c.fd == fd; });
        if (self != clients_.end() && !response.empty()) {
            Write(*self, response);
        }
        for (const std::string& event : protocol_.TakeDeferredEvents()) {
            Broadcast(event);
        }
    }
}

void GuiderServer::Broadcast(const std::string& line) {
    for (Client& client : clients_) {
        Write(client, line);
    }
}

void GuiderServer::Write(Client& client, const std::string& line) {
    // A broken client gets nothing more; Poll closes it at its end.
    if (client.broken) {
        return;
    }
    // Counts unsent output plus the new line without its line end; e.g. with a limit of 262144,
    // 262000 bytes pending and a 200-byte line, the client is dropped.
    if (client.output.size() + line.size() > limits_.maxPendingOutput) {
        // It does not read what it is sent: drop it rather than hold the session's memory.
        client.broken = true;
        client.output.clear();
        if (!reportedSlowClient_) {
            reportedSlowClient_ = true;
            Report("Guider server: dropped a client that does not read");
        }
        return;
    }
    client.output += line;
    client.output += kLineEnd;
    Flush(client);
}

// One send for what is waiting: a line written to an idle client leaves in one piece.
void GuiderServer::Flush(Client& client) {
    // Sent bytes are erased from the front, so a partial send resumes where it stopped on the next
    // pass.
    while (!client.output.empty() && !client.broken) {
        const ssize_t sent = send(client.fd, client.output.data(), client.output.size(),
                                  MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            client.output.erase(0, static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            // A zero return or EAGAIN leaves the rest queued for a later Flush; any other error
            // breaks the client.
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                client.broken = true;
            }
            return;
        }
    }
}

void GuiderServer::Report(const std::string& text) {
    // Without a reporter, reports are dropped.
    if (reporter_ != nullptr) {
        reporter_->Write(text);
    }
}

}  // namespace corvale
