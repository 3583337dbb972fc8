#pragma once

#include <cstdint>
#include <string_view>

#include "corvale/guiding/guiding_session.h"
#include "corvale/guiding/mover/mover_guide_mount.h"
#include "corvale/guiding/session_telemetry.h"
#include "corvale/headless/sim_video_feed.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/platform/clock.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/guide_logger.h"
#include "corvale/telemetry/log_header.h"
#include "corvale/telemetry/log_rows.h"

namespace corvale {

// The guide logs of a run without a window: the session's log hooks turned into the rows of
// the short, full and PECPrep logs in OutputDir. Logging is switched on for the whole run, so
// no comment is asked for. Status datagrams and the shared position block are not part of a
// simulated run.
class GuideLogTelemetry final : public SessionTelemetry {
public:
    struct Context {
        const Clock& clock;
        DebugLog& log;
        SetupModel& setup;
        ScopeMover& mover;
        MoverGuideMount& mount;
        SimVideoFeed& engine;
    };

    explicit GuideLogTelemetry(const Context& context);

    // The session whose state the header and rows describe (set once it exists).
    void AttachSession(GuidingSession* session) { session_ = session; }

    // As the "Log" button switching on: pulse counters cleared, Calculate, the three files
    // opened with their headers. False when no log could be opened.
    bool Start();
    void Stop();
    std::uint32_t StartTickMs() const { return logger_.StartTickMs(); }
    const GuideLogger& Logger() const { return logger_; }

    void WriteTickRows(const SessionSnapshot& snapshot) override;
    void WriteGuideStepRows(const SessionSnapshot& snapshot) override;
    void WriteGuideLogText(std::string_view text) override;
    void RewriteGuideLogHeader(std::string_view comment) override;

private:
    LogHeaderSession Header();
    FullLogRow Row(const SessionSnapshot& snapshot);
    void TakePulses();

    Context context_;
    GuidingSession* session_ = nullptr;
    GuideLogger logger_;
};

}  // namespace corvale
