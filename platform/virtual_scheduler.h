#pragma once

#include "platform/scheduler.h"
#include "platform/timer_queue.h"
#include "platform/virtual_clock.h"

namespace corvale {

// Scheduler on virtual time: waiting never takes real time. Running the loop jumps the clock
// from one event to the next, so minutes of timer activity take milliseconds and every run
// with the same inputs gives the same sequence of events.
class VirtualScheduler final : public Scheduler {
public:
    explicit VirtualScheduler(VirtualClock& clock) : clock_(clock) {}

    void StartTimer(TimerId id, std::uint32_t periodMs, Callback callback) override;
    void StartOneShot(TimerId id, std::uint32_t delayMs, Callback callback) override;
    void StopTimer(TimerId id) override;
    bool IsTimerRunning(TimerId id) const override;
    void Post(Callback task) override;
    void Sleep(std::uint32_t ms) override;
    bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) override;

    // Runs every event up to `ms` from now and leaves the clock there (or later, when a
    // callback slept past it).
    void RunFor(std::uint64_t ms);

    // Runs posted tasks and the timers already due, without moving the clock.
    void RunPending();

    // Jumps to the next event and runs it (a posted task first); false when nothing is left.
    bool RunNextEvent();

    std::uint64_t NowMs() const { return clock_.ElapsedMs(); }

private:
    // Runs one event due at or before `limitMs`, moving the clock forward to it.
    bool RunOneEventUpTo(std::uint64_t limitMs);

    VirtualClock& clock_;
    TimerQueue queue_;
};

}  // namespace corvale
