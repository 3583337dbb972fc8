#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "simulator/alpaca/alpaca_device.h"
#include "simulator/alpaca/alpaca_discovery_responder.h"

namespace httplib {
class Server;
}

namespace corvale::sim {

struct AlpacaServerOptions {
    std::string bindAddress = "127.0.0.1";  // loopback unless told otherwise
    int port = 0;                           // 0: a free port
    int discoveryPort = 32227;              // -1: no discovery; 0: a free port
    std::string serverName = "Corvale Sky Simulator";
};

// An Alpaca server: the device API for the given devices, the management API and (optionally)
// discovery on the same address. Serves from its own threads until Stop.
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

private:
    void Route();
    AlpacaDevice* FindDevice(const std::string& type, int number) const;

    std::vector<AlpacaDevice*> devices_;
    AlpacaServerOptions options_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<std::uint32_t> serverTransactionId_{0};
    AlpacaDiscoveryResponder discovery_;
};

// Splits an application/x-www-form-urlencoded text into its fields, decoded.
std::vector<std::pair<std::string, std::string>> ParseFormFields(const std::string& text);

}  // namespace corvale::sim
