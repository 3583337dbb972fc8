#pragma once

#include <cstdint>

#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/frame_star_history.h"
#include "corvale/guiding/guide_mount.h"
#include "corvale/guiding/guide_pulse_reporter.h"
#include "corvale/guiding/guiding_events.h"
#include "corvale/guiding/progress_box.h"
#include "corvale/guiding/session_telemetry.h"
#include "corvale/guiding/session_view.h"
#include "corvale/setup/setup_model.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "platform/prompt.h"
#include "platform/scheduler.h"

namespace corvale {

// Everything the session works with, supplied by whoever builds it (the main window, the
// headless runner, a test). All of them must outlive the session.
struct SessionServices {
    EngineAccess& engine;
    GuideMount& mount;
    SetupModel& setup;
    Scheduler& scheduler;
    const Clock& clock;
    Prompt& prompt;
    LogSink& log;
    ProgressBox& calibrationBox;
    ProgressBox& centeringBox;
    SessionView* view = nullptr;
    SessionTelemetry* telemetry = nullptr;
    GuidePulseReporter* pulseReporter = nullptr;  // the "GUIDE" datagrams
    std::uint32_t ditherSeed = 1;
    GuidingEventListener* events = nullptr;  // guide steps and calibration runs as they happen
    const FrameStarHistory* frameStars = nullptr;  // the star on every analysed frame
};

// Fixed texts shared by several commands.
inline constexpr const char* kChooserMessage =
    "Please use the chooser to connect to an ASCOM telescope if you wish to use ASCOM";

// The engine's mode flag bit of the star lock.
inline constexpr std::uint32_t kModeLockStar = 0x100000;

}  // namespace corvale
