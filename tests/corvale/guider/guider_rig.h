#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvale/guider/guider_protocol.h"
#include "corvale/guider/guider_server.h"
#include "corvale/guider/structured_guide_log.h"
#include "corvale/headless/headless_guider.h"
#include "corvale/session/live_guider_host.h"
#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale::test {

using nlohmann::json;

// A client of the event server over loopback, as an imaging suite would be: it writes request
// lines and reads whatever has arrived without waiting.
class GuiderTestClient {
public:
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
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    void SendRaw(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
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
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line.empty() || line.back() != '\r') {
                ++linesWithoutCr;
            } else {
                line.pop_back();
            }
            json value = json::parse(line, nullptr, false);
            if (value.is_discarded()) {
                ++unreadableLines;
                continue;
            }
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
        for (const json& response : responses) {
            if (response.is_object() && response.contains("id") && response["id"] == id) {
                return &response;
            }
        }
        return nullptr;
    }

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

// A simulated session in virtual time with the guider protocol served on a loopback port and
// the viewers' guide log beside it.
class GuiderRig {
public:
    explicit GuiderRig(SimulatedSessionConfig config = QuickConfig(),
                       GuiderServerLimits limits = {}) {
        std::string error;
        session = SimulatedSession::Create(config, &error);
        EXPECT_TRUE(session != nullptr) << error;
        host = std::make_unique<LiveGuiderHost>(session->Live(), SimulatedFrames(*session));
        session->Prompts().SetObserver(
            [this](PromptKind kind, std::string_view text, bool question) {
                host->OnPrompt(kind, text, question);
            });
        protocol = std::make_unique<GuiderProtocol>(
            *host, session->Clock(), GuiderProtocol::Identity{"6.1.0", "testhost", 1});
        host->AddListener(protocol.get());
        host->AddAlertSink(protocol.get());
        server = std::make_unique<GuiderServer>(*protocol, session->Scheduler(), nullptr, limits);
        EXPECT_TRUE(server->Open("127.0.0.1", 0, &error)) << error;
        server->Start();
    }

    // Adds the viewers' guide log, writing into `folder` while `logging` says so.
    void AddLog(const std::string& folder, std::function<bool()> logging) {
        log = std::make_unique<StructuredGuideLog>(StructuredGuideLog::Context{
            session->Clock(), std::move(logging), [folder] { return folder; },
            [this] { return host->SetupSummary(); }, "6.1.0"});
        host->AddListener(log.get());
        protocol->SetNotes(log.get());
    }

    ~GuiderRig() {
        session->Prompts().SetObserver(nullptr);
        server.reset();
        host.reset();  // the session reports to nobody from here on
        protocol.reset();
        log.reset();
    }

    void Run(double seconds) { session->Run(seconds); }

    // Sends `request` and runs the session until its response arrives (or `limitSeconds`).
    json Call(GuiderTestClient& client, const json& request, double limitSeconds = 5) {
        client.Send(request);
        for (double t = 0; t < limitSeconds; t += 0.05) {
            Run(0.05);
            client.Drain();
            if (const json* response = client.Response(request["id"])) {
                return *response;
            }
        }
        ADD_FAILURE() << "no response to " << request.dump();
        return json();
    }

    // Runs until `done` holds for `client` (checked every 50 ms), at most `limitSeconds`.
    bool RunUntil(GuiderTestClient& client, const std::function<bool()>& done,
                  double limitSeconds) {
        for (double t = 0; t < limitSeconds; t += 0.05) {
            Run(0.05);
            client.Drain();
            if (done()) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<SimulatedSession> session;
    std::unique_ptr<LiveGuiderHost> host;
    std::unique_ptr<GuiderProtocol> protocol;
    std::unique_ptr<GuiderServer> server;
    std::unique_ptr<StructuredGuideLog> log;
};

inline json Settle(double pixels, double time, double timeout) {
    return json{{"pixels", pixels}, {"time", time}, {"timeout", timeout}};
}

}  // namespace corvale::test
