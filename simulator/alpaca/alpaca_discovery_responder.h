#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace corvale::sim {

// Answers Alpaca discovery datagrams ("alpacadiscovery1") on a UDP port with the server's
// HTTP port, {"AlpacaPort":N}, sent back to the asker. Runs on its own thread.
class AlpacaDiscoveryResponder {
public:
    AlpacaDiscoveryResponder() = default;
    ~AlpacaDiscoveryResponder() { Stop(); }
    AlpacaDiscoveryResponder(const AlpacaDiscoveryResponder&) = delete;
    AlpacaDiscoveryResponder& operator=(const AlpacaDiscoveryResponder&) = delete;

    // Binds `bindAddress`:`port` (0: a free port) with address and port reuse, as discovery
    // sockets must; false with a reason when that fails.
    bool Start(const std::string& bindAddress, int port, int alpacaPort, std::string* error);
    void Stop();

    int Port() const { return port_; }

private:
    void Run();

    int socket_ = -1;
    int wake_ = -1;  // eventfd that ends the wait at Stop
    int port_ = 0;
    int alpacaPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace corvale::sim
