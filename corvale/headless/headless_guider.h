#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "corvale/guider/guider_server_settings.h"
#include "corvale/headless/headless_options.h"
#include "corvale/headless/simulated_session.h"
#include "corvale/session/session_guider.h"

namespace corvale {

// The session's guider bundle (viewers' guide log, guider protocol server) on a simulated
// session. With the server on, the run keeps virtual time in step with the wall clock so that
// clients see a live session.
class HeadlessGuider {
public:
    explicit HeadlessGuider(SimulatedSession& session);
    ~HeadlessGuider();
    HeadlessGuider(const HeadlessGuider&) = delete;
    HeadlessGuider& operator=(const HeadlessGuider&) = delete;

    // Listens on `address`:`port`; false with a reason.
    bool Serve(const std::string& address, int port, std::string* error);
    bool Serving() const { return guider_->Serving(); }
    int Port() const { return guider_->Port(); }

    // The viewers' guide log of this run, when one was written.
    std::string LogPath() const { return guider_->LogPath(); }

private:
    SimulatedSession& session_;
    std::unique_ptr<SessionGuider> guider_;
};

// Where a headless run serves the guider protocol; none: it does not. `--guider-server`
// switches it on, and so does the per-user setting when `settingCounts`; port and address
// default to the per-user setting's.
std::optional<GuiderServerSettings> GuiderServerWanted(const HeadlessOptions& options,
                                                       bool settingCounts);

// Opens the server of `serve` on `guider` and says where it listens (and the risk of any
// other address than loopback); false, said, when it cannot listen.
bool ServeGuiderProtocol(SessionGuider& guider, const GuiderServerSettings& serve,
                         std::ostream& err);

// The newest frame of the simulated camera, for a guider host on a simulated session.
LiveGuiderHost::FrameSource SimulatedFrames(SimulatedSession& session);

}  // namespace corvale
