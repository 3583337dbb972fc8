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

// What one client may hold of the server, so that slow or hostile clients cannot keep others out.
struct AlpacaHttpLimits {
    int maxConnections = 64;        // one more is answered 503 and closed
    int idleTimeoutMs = 10000;      // a keep-alive connection silent between requests is closed
    int requestDeadlineMs = 10000;  // from a request's first byte to its last; then 408
};

// A small HTTP/1.1 server for the Alpaca device API: one thread per connection, keep-alive,
// TCP_NODELAY, and every reply handed to the socket in one write, so that a client polling a
// member many times a second never waits on Nagle's algorithm or a delayed acknowledgement.
class AlpacaHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit AlpacaHttpServer(Handler handler, AlpacaHttpLimits limits = {});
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
    void Admit(int fd);
    void Serve(Connection& connection);
    void ReapFinished(bool all);

    Handler handler_;
    AlpacaHttpLimits limits_;
    int listener_ = -1;
    int wake_ = -1;      // eventfd: readable once Stop was called
    int finished_ = -1;  // eventfd: readable when a connection ended and waits to be reaped
    int port_ = 0;
    std::string boundAddress_;
    std::thread acceptThread_;
    std::mutex connectionsLock_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace corvale::sim
