#pragma once

#include <cstdint>
#include <functional>

#include "platform/timer_id.h"

namespace corvale {

// Timers, posted tasks and waits of the program's single event thread. Everything runs on
// that thread; no method may be called from another one.
//
// The semantics follow window timers: a late timer fires once (no burst to catch up), and
// the next period counts from the moment it fired. Posted tasks run before any timer.
class Scheduler {
public:
    using Callback = std::function<void()>;

    // Periods below this are raised to it, so a zero period cannot spin the loop.
    static constexpr std::uint32_t kMinimumPeriodMs = 10;

    virtual ~Scheduler() = default;

    // Starts timer `id`, which runs `callback` every `periodMs`, first one period from now.
    // Starting an identifier that is running replaces it (new period, new callback).
    virtual void StartTimer(TimerId id, std::uint32_t periodMs, Callback callback) = 0;

    // Like StartTimer, but the timer runs once and is then gone.
    virtual void StartOneShot(TimerId id, std::uint32_t delayMs, Callback callback) = 0;

    // Stops timer `id`; a no-op when it is not running. Safe from inside any callback.
    virtual void StopTimer(TimerId id) = 0;

    virtual bool IsTimerRunning(TimerId id) const = 0;

    // Runs `task` after the current event, in posting order, before any timer.
    virtual void Post(Callback task) = 0;

    // Blocks the event thread for `ms`: nothing runs meanwhile, as with a blocking wait in a
    // handler. Timers that fell due fire afterwards, once each.
    virtual void Sleep(std::uint32_t ms) = 0;

    // Runs events (a nested loop, as a modal box does) until `done` returns true, checked
    // after every event, or until `timeoutMs` have passed. Returns whether `done` held.
    virtual bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) = 0;
};

}  // namespace corvale
