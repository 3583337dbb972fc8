#pragma once

#include "corvale/setup/debug_log.h"
#include "corvale/setup/mount_link.h"
#include "corvale/setup/setup_data.h"
#include "platform/prompt.h"

namespace corvale {

// The mount part of Calculate: writes the setup's guide rates to a connected telescope that
// can take them and reads back what it kept; takes the telescope's declination; and puts
// guide rates that are near zero or above 5 back to 0.5 (with a message): both of them while
// connected, the offending one when not. Ends with the log line "Finished Calculate".
void ExchangeGuideRates(MountLink& mount, SetupData& setup, DebugLog& log, Prompt& prompt);

}  // namespace corvale
