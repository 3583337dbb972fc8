#pragma once

#include <cstdint>
#include <string_view>

#include "common/status_fields.h"
#include "corvale/guiding/guide_mount.h"
#include "corvale/guiding/guide_pulse_reporter.h"
#include "corvale/guiding/guiding_session.h"
#include "corvale/guiding/session_telemetry.h"
#include "corvale/mount/mount_broadcast.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/datagram_sink.h"
#include "corvale/telemetry/flexure_log.h"
#include "corvale/telemetry/flexure_source.h"
#include "corvale/telemetry/guide_logger.h"
#include "corvale/telemetry/log_comment_prompt.h"
#include "corvale/telemetry/log_header.h"
#include "corvale/telemetry/log_rows.h"
#include "corvale/telemetry/shared_position_block.h"
#include "corvale/telemetry/telemetry_mount.h"
#include "corvale/telemetry/udp_status_sender.h"
#include "platform/clock.h"
#include "platform/log_sink.h"

namespace corvale {

// What the hub works with; everything outlives it.
struct TelemetryHubContext {
    const Clock& clock;
    LogSink& log;  // the debug log
    SetupModel& setup;
    GuideMount& guideMount;  // calibration, correction limits and pulse sums
    TelemetryMount& mount;   // positions and the telescope facts of the log header
    // Asks for the comment of a log started from the "Log" button; none: never asked.
    LogCommentPrompt* commentPrompt = nullptr;
    // Where datagrams go; none: UDP to the setup's BroadcastMask:BroadcastPort.
    DatagramSink* datagrams = nullptr;
    // The block shared with a second instance; none: no exchange.
    SharedPositionBlock* sharedBlock = nullptr;
    // Tells the user once per log that guide-log rows are lost; none: the debug log only.
    Prompt* alert = nullptr;
};

// Where a change of logging comes from: the "Log" button asks for a comment (when the setup's
// PromptLogComment says so), a remote command or a headless run never does.
enum class LogSwitchOrigin { kButton, kRemote, kHeadless };

// Everything the guiding session leaves behind or tells others: the guide logs, the flexure
// log, the status datagrams and the shared position block.
//
// The session reaches it through its SessionTelemetry hooks; the correction pulses of guiding
// and periodic correction through GuidePulseReporter (the session hands it to the mover with
// each correction), and the continuous moves of calibration and a new mount connection through
// the ScopeMover's MountBroadcast. All three paths end in this one object, so "GUIDE" has one
// sender. Datagrams leave only while the setup's DoBroadcast is on, to the address and port
// the setup holds at the moment of sending.
class TelemetryHub final : public SessionTelemetry,
                           public GuidePulseReporter,
                           public MountBroadcast {
public:
    explicit TelemetryHub(const TelemetryHubContext& context);
    TelemetryHub(const TelemetryHub&) = delete;
    TelemetryHub& operator=(const TelemetryHub&) = delete;

    // The session whose state the rows and header describe (set once it exists).
    void AttachSession(GuidingSession* session) { session_ = session; }
    // What the engine reported of its version (STATUS keeps 0.0.0 until then).
    void SetEngineVersion(VersionTriple version) { engineVersion_ = version; }
    // The frame rate the camera pipeline reports (log header).
    void SetCameraFrameRate(double framesPerSecond) { cameraFrameRate_ = framesPerSecond; }
    // The flexure dialog; none: no flexure update and no flexure rows.
    void SetFlexureSource(FlexureSource* source) { flexure_ = source; }

    // --- Guide logs ---

    // The "Log" button: switches logging over.
    void ClickLog(LogSwitchOrigin origin);
    // Switches logging to `on`; nothing happens when it is already so (remote commands,
    // headless runs). True when logging is now as asked.
    bool SetLogging(bool on, LogSwitchOrigin origin);
    bool IsLogging() const { return logger_.IsLogging(); }
    // QV_RemoteMarkLog.
    void SetMarks(int markA, int markB) { logger_.SetMarks(markA, markB); }
    const GuideLogger& Logger() const { return logger_; }

    // The flexure dialog's "Log Flexure". False when the file cannot be created.
    bool StartFlexureLog();
    void StopFlexureLog() { flexureLog_.Stop(); }
    const FlexureLog& Flexure() const { return flexureLog_; }

    // The main window closes: the logs are closed.
    void Close();

    // --- Status broadcast ---

    bool Broadcasting() const { return context_.setup.Data().DoBroadcast; }
    // The UDP sender used when no sink was given.
    const UdpStatusSender& Sender() const { return udp_; }
    // "CALINFO" for the calibration in force (at start-up, once it is restored).
    void SendCurrentCalInfo();

    // --- SessionTelemetry ---
    void SendStatus(const SessionSnapshot& snapshot) override;
    void SendGuideParms() override;
    void WriteTickRows(const SessionSnapshot& snapshot) override;
    void WriteGuideStepRows(const SessionSnapshot& snapshot) override;
    void SendCalInfo(const Calibration& calibration, bool parity) override;
    void WriteGuideLogText(std::string_view text) override;
    void RewriteGuideLogHeader(std::string_view comment) override;
    void UpdateSharedPosition(const SessionSnapshot& snapshot) override;

    // --- GuidePulseReporter: correction pulses ---
    void ReportGuidePulse(int ewMs, int nsMs, std::uint32_t referenceMs, int statusFlags) override;

    // --- MountBroadcast: calibration moves and the mount's name ---
    void SendGuide(int ewMs, int nsMs, std::uint32_t referenceMs, int statusFlags) override;
    void SendMountName(std::string_view name) override;

    // The values the datagrams and rows are made of (tests read them too).
    StatusFields StatusOf(const SessionSnapshot& snapshot);
    CameraFields CameraOf() const;
    GuideParmsFields GuideParmsOf() const;
    FullLogRow RowOf(const SessionSnapshot& snapshot);
    LogHeaderSession Header();

private:
    void Send(std::string_view text);
    void SendGuideDatagram(int ewMs, int nsMs, std::uint32_t referenceMs, int statusFlags);
    void StartLogs(LogSwitchOrigin origin);
    void StopLogs();
    void ClearPulseCounters();
    void TakePulses();
    void WriteFlexureRow();
    bool Guiding() const;
    std::uint32_t ModeFlags() const;
    double SecantOfDeclination() const;

    TelemetryHubContext context_;
    GuidingSession* session_ = nullptr;
    FlexureSource* flexure_ = nullptr;
    GuideLogger logger_;
    FlexureLog flexureLog_;
    UdpStatusSender udp_;
    VersionTriple engineVersion_{};
    double cameraFrameRate_ = 0;
};

}  // namespace corvale
