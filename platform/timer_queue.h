#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "platform/scheduler.h"

namespace corvale {

// The bookkeeping shared by the real and the virtual scheduler: armed timers with their due
// times and the queue of posted tasks. Time is passed in, so the queue itself never waits.
// Callbacks may start, stop or restart any timer (their own included) and post tasks.
class TimerQueue {
public:
    void Start(TimerId id, std::uint64_t nowMs, std::uint32_t periodMs, bool repeating,
               Scheduler::Callback callback);
    void Stop(TimerId id);
    bool IsRunning(TimerId id) const;

    void Post(Scheduler::Callback task);
    bool HasPosted() const { return !posted_.empty(); }

    // Runs the oldest posted task; returns false when there is none.
    bool RunOnePosted();

    // Due time of the earliest timer, if any.
    std::optional<std::uint64_t> NextDueMs() const;

    // Fires the earliest timer due at or before `nowMs` (ties in the order they were started);
    // returns false when none is due.
    bool FireOneDue(std::uint64_t nowMs);

private:
    struct Entry {
        std::uint64_t dueMs = 0;
        std::uint32_t periodMs = 0;
        bool repeating = false;
        std::uint64_t sequence = 0;
        Scheduler::Callback callback;
    };

    std::map<int, Entry> timers_;
    std::deque<Scheduler::Callback> posted_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace corvale
