#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "corvale/guider/guider_protocol.h"
#include "corvale/guider/guider_server.h"
#include "corvale/guider/structured_guide_log.h"
#include "corvale/session/live_guider_host.h"
#include "platform/log_sink.h"

namespace corvale {

// What a session offers imaging suites and log viewers: the viewers' guide log (written while
// guide logging is on, whether a suite is connected or not) and, while switched on, the guider
// protocol server. The server is served on the session's scheduler, on its event thread.
class SessionGuider {
public:
    // `frames`: as for LiveGuiderHost. `reporter`: where the server says what it refused.
    explicit SessionGuider(LiveSession& session, LiveGuiderHost::FrameSource frames = {},
                           LogSink* reporter = nullptr);
    ~SessionGuider();
    SessionGuider(const SessionGuider&) = delete;
    SessionGuider& operator=(const SessionGuider&) = delete;

    // Listens on `address`:`port` (0: any free port); false with a reason. A running server
    // is closed first.
    bool Serve(const std::string& address, int port, std::string* error);
    void StopServing();
    bool Serving() const { return server_ != nullptr; }
    int Port() const { return server_ ? server_->Port() : 0; }

    // A box the session or its window showed: an Alert for every client.
    void OnPrompt(PromptKind kind, std::string_view text, bool question) {
        host_->OnPrompt(kind, text, question);
    }

    // The viewers' guide log of this run, when one was written.
    std::string LogPath() const { return log_->Path(); }
    LiveGuiderHost& Host() { return *host_; }
    GuiderProtocol& Protocol() { return *protocol_; }
    GuiderServer* Server() { return server_.get(); }

private:
    LiveSession& session_;
    LogSink* reporter_;
    std::unique_ptr<LiveGuiderHost> host_;
    std::unique_ptr<GuiderProtocol> protocol_;
    std::unique_ptr<StructuredGuideLog> log_;
    std::unique_ptr<GuiderServer> server_;
};

// The program's version text and this machine's name, as events name them.
GuiderProtocol::Identity ProgramGuiderIdentity();

}  // namespace corvale
