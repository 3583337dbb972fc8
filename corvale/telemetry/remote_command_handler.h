#pragma once

#include <string>
#include <utility>

#include "corvale/telemetry/remote_command.h"

namespace corvale {

// Whether a remote command was taken, and why not.
struct RemoteOutcome {
    bool taken = true;
    std::string reason;  // for a refusal: one short line, e.g. "no engine"

    static RemoteOutcome Taken() { return RemoteOutcome{}; }
    static RemoteOutcome Refused(std::string why) { return RemoteOutcome{false, std::move(why)}; }
};

// Performs the remote commands; the guiding session implements it. Called on the session's
// thread from RemoteChannel::Poll, one command at a time. A command whose target state is
// already in force is taken (it does nothing). Handle must not destroy the channel; closing
// the program (QV_RemoteExit) is posted to the event loop instead.
class RemoteCommandHandler {
public:
    virtual ~RemoteCommandHandler() = default;
    virtual RemoteOutcome Handle(const RemoteCommand& command) = 0;
};

}  // namespace corvale
