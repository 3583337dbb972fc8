#pragma once

#include <gtest/gtest.h>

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
#include "tests/corvale/guider/guider_test_client.h"
#include "tests/corvale/headless/simulated_fixture.h"

namespace corvale::test {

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
