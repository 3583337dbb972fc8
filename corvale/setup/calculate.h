#pragma once

#include "corvale/setup/debug_log.h"
#include "corvale/setup/derived_values.h"
#include "corvale/setup/mount_link.h"
#include "corvale/setup/mount_settings.h"
#include "corvale/setup/setup_data.h"
#include "corvale/setup/setup_session_values.h"
#include "platform/prompt.h"
#include "platform/working_directory.h"

namespace corvale {

struct CalculateContext {
    DebugLog& log;
    Prompt& prompt;
    WorkingDirectory& workingDirectory;
    MountLink* mount = nullptr;  // none until the mount driver is attached
};

// Runs after every load and whenever the setup pages are used: resets AdvancedView, GuideMode
// and FramesPerSecond, computes the derived values, makes OutputDir the working directory and,
// with a mount attached, hands it the settings and exchanges guide rates and declination.
DerivedValues Calculate(SetupData& setup, const SetupSessionValues& session,
                        const CalculateContext& context);

MountSettings MountSettingsFrom(const SetupData& setup, const SetupSessionValues& session,
                                const DerivedValues& derived);

}  // namespace corvale
