#pragma once

#include <functional>
#include <optional>
#include <string>

#include "corvale/capture/video_capture.h"
#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/guiding_assistant.h"
#include "corvale/guiding/guiding_session.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/remote_window.h"
#include "corvale/telemetry/shared_position_block.h"
#include "corvale/telemetry/telemetry_hub.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "platform/scheduler.h"

namespace corvale {

// The session as the main window sees it: the parts it steers and reads, and the capture it
// rebuilds. The window holds no guiding logic; everything it starts goes through here.
class WindowSession {
public:
    virtual ~WindowSession() = default;

    virtual GuidingSession& Guiding() = 0;
    virtual GuideMount& Mount() = 0;
    // The mount driver for remote pulse requests; none: they are refused.
    virtual ScopeMover* Mover() = 0;
    virtual SetupModel& Setup() = 0;
    virtual EngineAccess& Engine() = 0;
    virtual TelemetryHub& Telemetry() = 0;
    // The position block shared with a second instance (flexure); null when there is none.
    virtual SharedPositionBlock* SharedBlock() = 0;
    virtual DebugLog& Log() = 0;
    virtual const Clock& SessionClock() = 0;
    virtual Scheduler& SessionScheduler() = 0;
    // The guiding assistant of the session; none: the menu command says so.
    virtual GuidingAssistant* Assistant() { return nullptr; }

    // The camera in use and the size of its frames.
    virtual std::string CameraName() const = 0;
    virtual int FrameWidth() const = 0;
    virtual int FrameHeight() const = 0;

    // Every analysed frame; the sink may be called on another thread and must not block.
    virtual void SetFrameSink(VideoCapture::FrameSink sink) = 0;

    // Tears the capture down and builds it again for the setup's camera and size; the new
    // filter starts with its defaults. `chooseCamera` ("Choose Camera") lets the user pick
    // among the cameras present. False, with a message, when it could not be built.
    virtual bool RebuildCapture(bool chooseCamera, std::string* error) = 0;

    // "Save Image" with the window's copy of the mode flags: the filter writes its files on the
    // next frame, and the two drawings become PNG files beside them. The window waits (at most
    // a few seconds) while frames go on; a failure is shown on `prompt`. False when there is
    // no filter or it refused the request.
    virtual bool SaveImage(std::uint32_t modeFlags, Prompt& prompt);
    // Lets `ms` of session time pass on the blocked window thread while frames go on arriving.
    virtual void LetFramesRun(std::uint32_t ms);
    // Camera controls; nothing or false without a camera that has them.
    virtual std::optional<CameraExposure> SetExposure(int value) = 0;
    virtual bool SetGain(int value) = 0;

    // The window closes: timers stopped, logs closed, capture torn down.
    virtual void Close() = 0;
};

}  // namespace corvale
