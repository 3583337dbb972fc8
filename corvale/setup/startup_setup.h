#pragma once

#include <string_view>

#include "corvale/setup/debug_log.h"
#include "corvale/setup/recent_files.h"
#include "corvale/setup/setup_model.h"

namespace corvale {

// The first setup load while the main window is created: a setup file named on the command
// line goes to the top of the recent-file list (even when it does not exist: the load then
// fails with its message), and the first recent entry is loaded, or the default file when the
// list is empty. Returns the load's result.
bool LoadStartupSetup(std::string_view commandLine, RecentFileList& recent, SetupModel& setup,
                      DebugLog& log);

}  // namespace corvale
