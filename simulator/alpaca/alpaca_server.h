#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/alpaca/alpaca_device.h"
#include "simulator/alpaca/alpaca_discovery_responder.h"
#include "simulator/alpaca/alpaca_http_server.h"

namespace corvale::sim {

struct AlpacaServerOptions {
    std::string bindAddress = "127.0.0.1";  // loopback unless told otherwise
    int port = 0;                           // 0: a free port
    int discoveryPort = 32227;              // -1: no discovery; 0: a free port
    std::string serverName = "Corvale Sky Simulator";
};

// An Alpaca server: the device API for the given devices, the management API and (optionally)
// discovery on the same address. Serves from its own threads until Stop. Replies leave in one
// write on TCP_NODELAY sockets (AlpacaHttpServer).
class AlpacaServer {
public:
    explicit AlpacaServer(std::vector<AlpacaDevice*> devices);
    ~AlpacaServer();
    AlpacaServer(const AlpacaServer&) = delete;
    AlpacaServer& operator=(const AlpacaServer&) = delete;

    // Binds and starts serving; false with a reason when an address cannot be bound.
    bool Start(const AlpacaServerOptions& options, std::string* error);
    void Stop();

    int Port() const { return port_; }
    int DiscoveryPort() const { return discovery_.Port(); }
    // The address the device API is bound to, dotted.
    const std::string& BoundAddress() const { return http_.BoundAddress(); }

    // Answers one HTTP request (the server's handler; public for tests without sockets).
    HttpReply Handle(const HttpRequest& request);

private:
    HttpReply DeviceRequest(const HttpRequest& request, const std::string& version,
                            const std::string& type, const std::string& numberText,
                            const std::string& member);
    HttpReply Management(const HttpRequest& request, const std::string& path);
    HttpReply Reply(const AlpacaRequest& request, const AlpacaResponse& answer);
    AlpacaDevice* FindDevice(const std::string& type, int number) const;

    std::vector<AlpacaDevice*> devices_;
    AlpacaServerOptions options_;
    AlpacaHttpServer http_;
    int port_ = 0;
    std::atomic<std::uint32_t> serverTransactionId_{0};
    AlpacaDiscoveryResponder discovery_;
};

// Splits an application/x-www-form-urlencoded text into its fields, decoded.
std::vector<std::pair<std::string, std::string>> ParseFormFields(const std::string& text);

}  // namespace corvale::sim
