#pragma once

#include <ostream>

#include "corvale/headless/headless_options.h"

namespace corvale {

// corvale --headless --setup FILE [--calibrate] [--guide S] [--log]: a live session in real
// time on the camera and mount the setup names, until the guiding time is over or (with no
// guiding time) until SIGINT, SIGTERM or the remote close command. Returns the exit status.
int RunLiveSession(const HeadlessOptions& options, std::ostream& out, std::ostream& err);

// corvale --headless --setup FILE --print-setup.
int RunPrintSetup(const HeadlessOptions& options, std::ostream& out, std::ostream& err);

}  // namespace corvale
