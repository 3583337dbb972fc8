#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "corvale/guider/guider_protocol.h"
#include "corvale/guider/guider_server.h"
#include "corvale/guider/structured_guide_log.h"
#include "corvale/headless/simulated_guider_host.h"

namespace corvale {

// What a headless run adds to its session for imaging suites and log viewers: the viewers'
// guide log (written while guide logging is on) and, when asked for, the guider protocol
// server. With the server on, the run keeps virtual time in step with the wall clock so that
// clients see a live session.
class HeadlessGuider {
public:
    explicit HeadlessGuider(SimulatedSession& session);
    ~HeadlessGuider();
    HeadlessGuider(const HeadlessGuider&) = delete;
    HeadlessGuider& operator=(const HeadlessGuider&) = delete;

    // Listens on `address`:`port`; false with a reason.
    bool Serve(const std::string& address, int port, std::string* error);
    bool Serving() const { return server_ != nullptr; }
    int Port() const { return server_ ? server_->Port() : 0; }

    // The viewers' guide log of this run, when one was written.
    std::string LogPath() const { return log_->Path(); }

private:
    SimulatedSession& session_;
    std::unique_ptr<SimulatedGuiderHost> host_;
    std::unique_ptr<GuiderProtocol> protocol_;
    std::unique_ptr<StructuredGuideLog> log_;
    std::unique_ptr<GuiderServer> server_;
};

// The program's version text and this machine's name, as events name them.
GuiderProtocol::Identity ProgramGuiderIdentity();

}  // namespace corvale
