#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvale/guider/guider_protocol.h"
#include "corvale/telemetry/remote_line_splitter.h"
#include "platform/log_sink.h"
#include "platform/scheduler.h"

namespace corvale {

// The default port of the guider protocol's event server.
inline constexpr int kGuiderServerPort = 4400;
inline constexpr const char* kGuiderServerBind = "127.0.0.1";
// The timer that serves the guider protocol; no other owner uses it (12: remote channel,
// 13: the live session's device watch, 14: the headless pace).
inline constexpr TimerId kGuiderPollTimer = static_cast<TimerId>(15);

// Bounds that keep a misbehaving client from stalling the session or growing memory.
struct GuiderServerLimits {
    std::size_t maxClients = 16;                // further connections are refused
    int maxRequestsPerPoll = 16;                // per client; further lines get an error
    std::size_t maxReadPerPoll = 8192;          // bytes read per client per poll
    std::size_t maxPendingOutput = 256 * 1024;  // unread output beyond this drops the client
};

struct GuiderPollStats {
    int accepted = 0;
    int refusedConnections = 0;
    int requests = 0;
    int refusedRequests = 0;  // overlong or beyond the flood limit
    int clientsDropped = 0;
};

// The event server of the guider protocol: TCP, one JSON object per line (CR LF written, LF or
// CR LF read). Non-blocking and served from the session's scheduler (Start), so every request
// runs between two session events on the event thread: no locks, and virtual time in tests.
// Each new client first gets the catch-up events; events go to every client, a response only
// to the client that asked.
class GuiderServer {
public:
    GuiderServer(GuiderProtocol& protocol, Scheduler& scheduler, LogSink* reporter = nullptr,
                 GuiderServerLimits limits = {});
    ~GuiderServer();
    GuiderServer(const GuiderServer&) = delete;
    GuiderServer& operator=(const GuiderServer&) = delete;

    // Listens on `address` (IPv4 dotted) and `port` (0: any free port). False with a reason.
    bool Open(const std::string& address, int port, std::string* error);
    void Close();
    bool IsOpen() const { return listenFd_ >= 0; }
    int Port() const { return port_; }
    std::size_t ClientCount() const { return clients_.size(); }

    // Polls on the scheduler every kPollPeriodMs until Close.
    static constexpr std::uint32_t kPollPeriodMs = 50;
    void Start();

    // Never waits.
    GuiderPollStats Poll();

    // Queues one line (without line end) for every client.
    void Broadcast(const std::string& line);

private:
    struct Client {
        int fd = -1;
        RemoteLineSplitter splitter{0};
        std::string output;
        bool endOfInput = false;
        bool broken = false;
    };

    void Accept(GuiderPollStats& stats);
    void Serve(Client& client, GuiderPollStats& stats);
    void Write(Client& client, const std::string& line);
    void Flush(Client& client);
    void Report(const std::string& text);

    GuiderProtocol& protocol_;
    Scheduler& scheduler_;
    LogSink* reporter_;
    GuiderServerLimits limits_;
    int listenFd_ = -1;
    int port_ = 0;
    std::vector<Client> clients_;
    bool reportedFlood_ = false;
    bool reportedSlowClient_ = false;
};

}  // namespace corvale
