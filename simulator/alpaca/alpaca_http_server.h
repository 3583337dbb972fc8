#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "simulator/alpaca/alpaca_http.h"

namespace corvale::sim {

// A small HTTP/1.1 server for the Alpaca device API: one thread per connection, keep-alive,
// TCP_NODELAY, and every reply handed to the socket in one write, so that a client polling a
// member many times a second never waits on Nagle's algorithm or a delayed acknowledgement.
class AlpacaHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    static constexpr int kMaxConnections = 64;
    static constexpr int kIdleTimeoutMs = 10000;  // a silent keep-alive connection is closed

    explicit AlpacaHttpServer(Handler handler);
    ~AlpacaHttpServer();
    AlpacaHttpServer(const AlpacaHttpServer&) = delete;
    AlpacaHttpServer& operator=(const AlpacaHttpServer&) = delete;

    // Binds the IPv4 address (or host name) and port (0: a free one) and starts accepting.
    // False with a reason when that fails.
    bool Start(const std::string& bindAddress, int port, std::string* error);
    void Stop();

    int Port() const { return port_; }
    // The address actually bound, dotted ("127.0.0.1").
    const std::string& BoundAddress() const { return boundAddress_; }

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Serve(Connection& connection);
    void ReapFinished(bool all);

    Handler handler_;
    int listener_ = -1;
    int wake_ = -1;  // eventfd: readable once Stop was called
    int port_ = 0;
    std::string boundAddress_;
    std::thread acceptThread_;
    std::mutex connectionsLock_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace corvale::sim
