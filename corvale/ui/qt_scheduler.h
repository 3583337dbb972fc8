#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>

#include "platform/scheduler.h"

namespace corvale {

// The Scheduler on Qt's event loop: each timer is a QTimer, posted tasks run from a queued
// call before the loop turns to timers, Sleep blocks the thread and RunUntil spins a nested
// loop as a modal box does. Qt timers are coarse and never catch up, as window timers.
class QtScheduler final : public QObject, public Scheduler {
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    void StartTimer(TimerId id, std::uint32_t periodMs, Callback callback) override;
    void StartOneShot(TimerId id, std::uint32_t delayMs, Callback callback) override;
    void StopTimer(TimerId id) override;
    bool IsTimerRunning(TimerId id) const override;
    void Post(Callback task) override;
    void Sleep(std::uint32_t ms) override;
    bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) override;

private:
    struct Entry {
        std::unique_ptr<QTimer> timer;
        Callback callback;
        bool repeating = false;
    };

    void Arm(TimerId id, std::uint32_t periodMs, Callback callback, bool repeating);
    void Fire(int key, QTimer* timer);
    void RunPosted();

    std::map<int, Entry> timers_;
    std::deque<Callback> posted_;
    bool drainQueued_ = false;
};

}  // namespace corvale
