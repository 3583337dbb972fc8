/*
 * Runs the Scheduler interface on a VirtualClock. Every run method repeats RunOneEventUpTo, which
 * runs a posted task if there is one; otherwise it jumps the clock to the earliest due timer and
 * fires it, stopping at a time limit.
 */
#include "platform/virtual_scheduler.h"

#include <limits>
#include <utility>

namespace corvale {

void VirtualScheduler::StartTimer(TimerId id, std::uint32_t periodMs, Callback callback) {
    queue_.Start(id, NowMs(), periodMs, true, std::move(callback));
}

void VirtualScheduler::StartOneShot(TimerId id, std::uint32_t delayMs, Callback callback) {
    queue_.Start(id, NowMs(), delayMs, false, std::move(callback));
}

void VirtualScheduler::StopTimer(TimerId id) {
    queue_.Stop(id);
}

bool VirtualScheduler::IsTimerRunning(TimerId id) const {
    return queue_.IsRunning(id);
}

void VirtualScheduler::Post(Callback task) {
    queue_.Post(std::move(task));
}

void VirtualScheduler::Sleep(std::uint32_t ms) {
    // Only the clock moves; timers that fell due fire on the next run, once each.
    clock_.Advance(ms);
}

bool VirtualScheduler::RunOneEventUpTo(std::uint64_t limitMs) {
    if (queue_.RunOnePosted()) {
        return true;
    }
    const auto next = queue_.NextDueMs();
    if (!next || *next > limitMs) {
        return false;
    }
    // The clock never moves back: a timer already overdue after a Sleep fires at the current time.
    if (*next > NowMs()) {
        clock_.Advance(*next - NowMs());
    }
    return queue_.FireOneDue(NowMs());
}

bool VirtualScheduler::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    const std::uint64_t deadline = NowMs() + timeoutMs;
    while (!done()) {
        if (!RunOneEventUpTo(deadline)) {
            // With no event before the deadline, the clock moves to the deadline and done gets one
            // last check.
            if (NowMs() < deadline) {
                clock_.Advance(deadline - NowMs());
            }
            return done();
        }
    }
    return true;
}

void VirtualScheduler::RunFor(std::uint64_t ms) {
    const std::uint64_t target = NowMs() + ms;
    while (RunOneEventUpTo(target)) {
    }
    if (NowMs() < target) {
        clock_.Advance(target - NowMs());
    }
}

void VirtualScheduler::RunPending() {
    while (RunOneEventUpTo(NowMs())) {
    }
}

bool VirtualScheduler::RunNextEvent() {
    return RunOneEventUpTo(std::numeric_limits<std::uint64_t>::max());
}

}  // namespace corvale
