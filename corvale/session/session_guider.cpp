/*
 * Ties a live session to the guider protocol: the constructor builds the host over the session,
 * then the protocol and structured log over the host, and registers both as host listeners. The
 * server exists only between Serve and StopServing or destruction.
 */
#include "corvale/session/session_guider.h"

#include <unistd.h>

#include "corvale/setup/app_version.h"
#include "corvale/setup/setup_model.h"
#include "platform/c_format.h"

namespace corvale {

GuiderProtocol::Identity ProgramGuiderIdentity() {
    char name[256] = {};
    // gethostname gets one byte less than the buffer, so the zero-filled last byte keeps a
    // truncated name terminated; on failure the name is left empty.
    if (gethostname(name, sizeof name - 1) != 0) {
        name[0] = '\0';
    }
    return GuiderProtocol::Identity{
        FormatC("%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch), name, 1};
}

SessionGuider::SessionGuider(LiveSession& session, LiveGuiderHost::FrameSource frames,
                             LogSink* reporter)
    : session_(session), reporter_(reporter) {
    host_ = std::make_unique<LiveGuiderHost>(session_, std::move(frames));
    protocol_ =
        std::make_unique<GuiderProtocol>(*host_, session_.SessionClock(), ProgramGuiderIdentity());
    log_ = std::make_unique<StructuredGuideLog>(StructuredGuideLog::Context{
        session_.SessionClock(), [this] { return session_.State().Logging; },
        [this] { return session_.Setup().Data().OutputDir; },
        [this] { return host_->SetupSummary(); }, ProgramGuiderIdentity().version});
    host_->AddListener(log_.get());
    host_->AddListener(protocol_.get());
    host_->AddAlertSink(protocol_.get());
    protocol_->SetNotes(log_.get());
}

SessionGuider::~SessionGuider() {
    // The server goes first because it was built on the protocol, which in turn listens to the
    // host.
    server_.reset();
    host_.reset();  // the session reports to nobody from here on
    log_->Close();
}

bool SessionGuider::Serve(const std::string& address, int port, std::string* error) {
    StopServing();
    server_ = std::make_unique<GuiderServer>(*protocol_, session_.SessionScheduler(), reporter_);
    if (!server_->Open(address, port, error)) {
        server_.reset();
        return false;
    }
    server_->Start();
    return true;
}

void SessionGuider::StopServing() {
    server_.reset();
}

}  // namespace corvale
