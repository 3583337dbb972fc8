#pragma once

#include <cstdint>

#include "corvale/telemetry/remote_channel.h"
#include "platform/scheduler.h"
#include "platform/timer_id.h"

namespace corvale {

// The timer that serves the remote channel; none of the main window's timers uses it.
inline constexpr TimerId kRemotePollTimer = static_cast<TimerId>(12);

// Polls the remote channel from the session's thread, so that every remote command runs
// between two session events like a button press. Short enough that a command is answered at
// once to a person, long enough that an idle channel costs nothing.
class RemotePollTimer {
public:
    static constexpr std::uint32_t kPeriodMs = 100;

    RemotePollTimer(Scheduler& scheduler, RemoteChannel& channel)
        : scheduler_(scheduler), channel_(channel) {}
    ~RemotePollTimer() { Stop(); }
    RemotePollTimer(const RemotePollTimer&) = delete;
    RemotePollTimer& operator=(const RemotePollTimer&) = delete;

    void Start() {
        scheduler_.StartTimer(kRemotePollTimer, kPeriodMs, [this] { channel_.Poll(); });
    }
    void Stop() { scheduler_.StopTimer(kRemotePollTimer); }
    bool Running() const { return scheduler_.IsTimerRunning(kRemotePollTimer); }

private:
    Scheduler& scheduler_;
    RemoteChannel& channel_;
};

}  // namespace corvale
