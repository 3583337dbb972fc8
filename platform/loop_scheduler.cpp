/*
 * Drives a TimerQueue on a steady clock measured from construction, so changes to the wall clock
 * do not move timers. Start, Stop and Post only change the queue, and events run only inside
 * RunUntil.
 */
#include "platform/loop_scheduler.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace corvale {

LoopScheduler::LoopScheduler() : start_(std::chrono::steady_clock::now()) {}

std::uint64_t LoopScheduler::NowMs() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now() - start_).count());
}

void LoopScheduler::StartTimer(TimerId id, std::uint32_t periodMs, Callback callback) {
    queue_.Start(id, NowMs(), periodMs, true, std::move(callback));
}

void LoopScheduler::StartOneShot(TimerId id, std::uint32_t delayMs, Callback callback) {
    queue_.Start(id, NowMs(), delayMs, false, std::move(callback));
}

void LoopScheduler::StopTimer(TimerId id) {
    queue_.Stop(id);
}

bool LoopScheduler::IsTimerRunning(TimerId id) const {
    return queue_.IsRunning(id);
}

void LoopScheduler::Post(Callback task) {
    queue_.Post(std::move(task));
}

void LoopScheduler::Sleep(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool LoopScheduler::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    const std::uint64_t deadline = NowMs() + timeoutMs;
    while (!done()) {
        // Posted tasks run before due timers, one event per pass, so done is checked again after
        // each.
        if (queue_.RunOnePosted() || queue_.FireOneDue(NowMs())) {
            continue;
        }
        const std::uint64_t now = NowMs();
        // done is tested before the deadline, so a condition that is already true returns true
        // even with a zero timeout.
        if (now >= deadline) {
            return false;
        }
        // Sleeps until the earlier of the next timer and the deadline: with 1000 ms left and a
        // timer due in 200 ms, it sleeps 200 ms.
        const std::uint64_t wakeAt = std::min(deadline, queue_.NextDueMs().value_or(deadline));
        if (wakeAt > now) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wakeAt - now));
        }
    }
    return true;
}

}  // namespace corvale
