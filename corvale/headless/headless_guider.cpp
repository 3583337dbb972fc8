#include "corvale/headless/headless_guider.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "corvale/setup/app_version.h"
#include "platform/c_format.h"

namespace corvale {

namespace {
constexpr auto kGuiderPaceTimer = static_cast<TimerId>(14);
constexpr std::uint32_t kPacePeriodMs = 10;
}  // namespace

GuiderProtocol::Identity ProgramGuiderIdentity() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        name[0] = '\0';
    }
    return GuiderProtocol::Identity{
        FormatC("%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch), name, 1};
}

HeadlessGuider::HeadlessGuider(SimulatedSession& session) : session_(session) {
    host_ = std::make_unique<SimulatedGuiderHost>(session_);
    protocol_ = std::make_unique<GuiderProtocol>(*host_, session_.Clock(), ProgramGuiderIdentity());
    log_ = std::make_unique<StructuredGuideLog>(StructuredGuideLog::Context{
        session_.Clock(), [this] { return session_.Logging(); },
        [this] { return session_.Setup().Data().OutputDir; },
        [this] { return host_->SetupSummary(); }, ProgramGuiderIdentity().version});
    host_->AddListener(log_.get());
    host_->AddListener(protocol_.get());
    host_->AddAlertSink(protocol_.get());
    protocol_->SetNotes(log_.get());
}

HeadlessGuider::~HeadlessGuider() {
    session_.Scheduler().StopTimer(kGuiderPaceTimer);
    server_.reset();
    host_.reset();
    log_->Close();
}

bool HeadlessGuider::Serve(const std::string& address, int port, std::string* error) {
    server_ = std::make_unique<GuiderServer>(*protocol_, session_.Scheduler(), nullptr);
    if (!server_->Open(address, port, error)) {
        server_.reset();
        return false;
    }
    server_->Start();
    // Clients live in real time: virtual time may not run ahead of the wall clock.
    const auto wallStart =
        std::chrono::steady_clock::now() - std::chrono::milliseconds(session_.Clock().ElapsedMs());
    session_.Scheduler().StartTimer(kGuiderPaceTimer, kPacePeriodMs, [this, wallStart] {
        std::this_thread::sleep_until(wallStart +
                                      std::chrono::milliseconds(session_.Clock().ElapsedMs()));
    });
    return true;
}

}  // namespace corvale
