#pragma once

#include <chrono>

#include "platform/scheduler.h"
#include "platform/timer_queue.h"

namespace corvale {

// Scheduler on real time for a plain event loop: RunUntil waits (sleeping the thread) for the
// next timer and runs events as they fall due. A GUI drives its own loop instead and provides
// its own Scheduler.
class LoopScheduler final : public Scheduler {
public:
    LoopScheduler();

    void StartTimer(TimerId id, std::uint32_t periodMs, Callback callback) override;
    void StartOneShot(TimerId id, std::uint32_t delayMs, Callback callback) override;
    void StopTimer(TimerId id) override;
    bool IsTimerRunning(TimerId id) const override;
    void Post(Callback task) override;
    void Sleep(std::uint32_t ms) override;
    bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) override;

private:
    std::uint64_t NowMs() const;

    std::chrono::steady_clock::time_point start_;
    TimerQueue queue_;
};

}  // namespace corvale
