#pragma once

#include <string>
#include <vector>

#include "corvale/session/live_session.h"
#include "corvale/setup/recent_files.h"
#include "corvale/setup/setup_data.h"

namespace corvale {

inline constexpr const char* kSimulatedMountAddress = "sim://";

// The corvale program with its window, live on the setup's camera and mount (--simulate: the
// simulated sky in simulated time). A setup file may be named on the command line (the whole
// rest of the line is one name). Returns the exit status.
int RunWindowApp(int argc, char** argv);

// The setup file named on a command line: the arguments that are not options, joined by
// blanks; empty when there are none.
std::string CommandLineSetupName(const std::vector<std::string>& arguments);

// A setup that names no camera and no mount (a machine without a setup file) runs on the
// simulated camera and the simulated mount, so that a first start shows a sky.
void UseSimulatorWhenNothingIsSet(SetupData& data);

// The live window's session in `userFolder`: the setup named on the command line or the first
// recent file, the simulator when no setup file could be read.
LiveSessionConfig LiveWindowConfig(const std::string& userFolder, const std::string& commandLine,
                                   RecentFileList& recent);

}  // namespace corvale
