/*
 * Connects a simulated session to the session guider and its guider protocol server.
 * GuiderServerWanted lays the command line over the per-user server settings, and
 * ServeGuiderProtocol opens a server on a SessionGuider and reports where it listens.
 * SimulatedFrames hands the camera's newest frame to a guider host. HeadlessGuider owns the
 * SessionGuider and routes the session's prompts to it; once serving, it paces the scheduler so
 * that virtual time waits for the wall clock.
 */
#include "corvale/headless/headless_guider.h"

#include <chrono>
#include <thread>

#include "platform/environment.h"
#include "platform/ini_profile_store.h"

namespace corvale {

namespace {
constexpr auto kGuiderPaceTimer = static_cast<TimerId>(14);
constexpr std::uint32_t kPacePeriodMs = 10;
}  // namespace

std::optional<GuiderServerSettings> GuiderServerWanted(const HeadlessOptions& options,
                                                       bool settingCounts) {
    GuiderServerSettings settings = ReadGuiderServerSettings(
        IniProfileStore(IniProfileStore::DefaultPath(ProcessEnvironment())));
    if (!options.guiderPort && !(settingCounts && settings.enabled)) {
        return std::nullopt;
    }
    settings.enabled = true;
    // A bare --guider-server (kGuiderPortOfSetting) keeps the setting's port, while
    // --guider-server=4500 replaces it with 4500.
    if (options.guiderPort && *options.guiderPort != kGuiderPortOfSetting) {
        settings.port = *options.guiderPort;
    }
    if (options.guiderBind) {
        settings.bind = *options.guiderBind;
    }
    return settings;
}

bool ServeGuiderProtocol(SessionGuider& guider, const GuiderServerSettings& serve,
                         std::ostream& err) {
    std::string error;
    if (!guider.Serve(serve.bind, serve.port, &error)) {
        err << "corvale: the guider server cannot listen on " << serve.bind << ":" << serve.port
            << ": " << error << "\n";
        return false;
    }
    err << "corvale: guider server on " << serve.bind << ":" << guider.Port() << "\n";
    if (serve.bind != kGuiderServerBind) {
        err << "corvale: warning: the guider protocol has no authentication; anyone who "
               "reaches this address can move the mount\n";
    }
    return true;
}

LiveGuiderHost::FrameSource SimulatedFrames(SimulatedSession& session) {
    return [&session](GrayFrameCopy* frame) {
        const std::vector<std::uint8_t>& gray = session.Feed().LastFrame();
        const int width = session.Camera().Width();
        const int height = session.Camera().Height();
        // A buffer whose size is not width times height, or no frame yet, gives false and leaves
        // frame as it was. The lambda holds the session by reference, so the session must outlive
        // the frame source.
        if (gray.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
            gray.empty()) {
            return false;
        }
        frame->width = width;
        frame->height = height;
        frame->index = static_cast<std::uint64_t>(session.Feed().FramesAnalysed());
        frame->pixels = gray;
        return true;
    };
}

HeadlessGuider::HeadlessGuider(SimulatedSession& session) : session_(session) {
    guider_ = std::make_unique<SessionGuider>(session_.Live(), SimulatedFrames(session_));
    session_.Prompts().SetObserver([this](PromptKind kind, std::string_view text, bool question) {
        guider_->OnPrompt(kind, text, question);
    });
}

// The pace timer and the prompt observer both capture this, so both are removed before guider_ is
// destroyed and neither can reach a released guider.
HeadlessGuider::~HeadlessGuider() {
    session_.Scheduler().StopTimer(kGuiderPaceTimer);
    session_.Prompts().SetObserver(nullptr);
    guider_.reset();
}

bool HeadlessGuider::Serve(const std::string& address, int port, std::string* error) {
    if (!guider_->Serve(address, port, error)) {
        return false;
    }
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
