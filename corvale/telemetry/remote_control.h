#pragma once

#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/guide_mount.h"
#include "corvale/guiding/guiding_assistant.h"
#include "corvale/guiding/guiding_session.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/remote_command_handler.h"
#include "corvale/telemetry/remote_window.h"
#include "corvale/telemetry/telemetry_hub.h"
#include "platform/log_sink.h"
#include "platform/scheduler.h"

namespace corvale {

// What the remote commands act on; everything outlives the RemoteControl.
struct RemoteControlContext {
    GuidingSession& session;
    GuideMount& guideMount;  // the mount driver's reversal flags and dither spread
    SetupModel& setup;
    EngineAccess& engine;
    Scheduler& scheduler;  // the pauses of guide and shift, and the posted close
    LogSink& log;          // the debug log
    TelemetryHub& telemetry;
    ScopeMover* mover = nullptr;            // the pulse request; none: refused
    RemoteWindow* window = nullptr;         // image, camera and closing; none: refused
    GuidingAssistant* assistant = nullptr;  // none: refused
};

// Carries out the remote commands with the operations the main window's buttons use. A
// command whose target state is already in force is taken and does nothing. A command is
// refused, with the reason, when what it needs is missing (engine, camera, window, mount) or
// when the state it asks for could not be reached (guiding that cannot start).
class RemoteControl final : public RemoteCommandHandler {
public:
    static constexpr std::uint32_t kRemotePauseMs = 500;

    explicit RemoteControl(const RemoteControlContext& context) : context_(context) {}

    RemoteOutcome Handle(const RemoteCommand& command) override;

private:
    RemoteOutcome Lock(bool on);
    RemoteOutcome Guide(bool on);
    RemoteOutcome Log(bool on);
    RemoteOutcome SetShiftRates(const RemoteCommand& command);
    RemoteOutcome Shift(bool on);
    RemoteOutcome NSReversed(bool on);
    RemoteOutcome Exit();
    RemoteOutcome SaveImage();
    RemoteOutcome CentroidType(const RemoteCommand& command);
    RemoteOutcome DitherRadius(const RemoteCommand& command);
    RemoteOutcome Exposure(int value);
    RemoteOutcome Gain(int value);
    RemoteOutcome ReconnectCamera();
    RemoteOutcome GuideMode(const RemoteCommand& command);
    RemoteOutcome Pulse(const RemoteCommand& command);
    RemoteOutcome Assist(const RemoteCommand& command);

    RemoteControlContext context_;
};

}  // namespace corvale
