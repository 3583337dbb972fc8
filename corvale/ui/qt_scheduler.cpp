/*
 * Runs the Scheduler's timers and posted tasks on Qt's event loop. Arm replaces any timer already
 * under the same id with a fresh QTimer whose timeout goes to Fire. Fire drains posted tasks
 * first, then runs the callback only if the entry still holds that same QTimer; a one-shot entry
 * is erased before its callback runs. Post queues tasks and keeps at most one queued drain pending
 * through drainQueued_. RunUntil pumps events and drains posted tasks between them until done
 * returns true or the deadline passes.
 */
#include "corvale/ui/qt_scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <algorithm>

namespace corvale {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

QtScheduler::~QtScheduler() = default;

void QtScheduler::StartTimer(TimerId id, std::uint32_t periodMs, Callback callback) {
    Arm(id, periodMs, std::move(callback), true);
}

void QtScheduler::StartOneShot(TimerId id, std::uint32_t delayMs, Callback callback) {
    Arm(id, delayMs, std::move(callback), false);
}

void QtScheduler::Arm(TimerId id, std::uint32_t periodMs, Callback callback, bool repeating) {
    const int key = static_cast<int>(id);
    // Stopping first keeps an old QTimer from firing under a re-armed id; a timeout already queued
    // from it is rejected in Fire by the pointer comparison.
    StopTimer(id);
    Entry entry;
    entry.timer = std::make_unique<QTimer>();
    entry.timer->setTimerType(Qt::PreciseTimer);
    entry.timer->setSingleShot(!repeating);
    // Periods shorter than kMinimumPeriodMs are raised to it before the cast to int.
    entry.timer->setInterval(static_cast<int>(std::max(periodMs, kMinimumPeriodMs)));
    entry.callback = std::move(callback);
    entry.repeating = repeating;
    QTimer* timer = entry.timer.get();
    connect(timer, &QTimer::timeout, this, [this, key, timer] { Fire(key, timer); });
    timer->start();
    timers_[key] = std::move(entry);
}

// A callback may stop or restart its own timer, so it runs from a copy and the entry is looked
// up again afterwards.
void QtScheduler::Fire(int key, QTimer* timer) {
    // Posted tasks run before any timer callback, so work posted earlier is handled first.
    RunPosted();
    auto it = timers_.find(key);
    if (it == timers_.end() || it->second.timer.get() != timer) {
        return;
    }
    Callback callback = it->second.callback;
    if (!it->second.repeating) {
        // Deleting the QTimer inside its own signal is not allowed: hand it to the loop.
        it->second.timer.release()->deleteLater();
        timers_.erase(it);
    }
    callback();
}

void QtScheduler::StopTimer(TimerId id) {
    auto it = timers_.find(static_cast<int>(id));
    if (it == timers_.end()) {
        return;
    }
    it->second.timer->stop();
    it->second.timer.release()->deleteLater();
    timers_.erase(it);
}

bool QtScheduler::IsTimerRunning(TimerId id) const {
    return timers_.count(static_cast<int>(id)) != 0;
}

void QtScheduler::Post(Callback task) {
    posted_.push_back(std::move(task));
    if (!drainQueued_) {
        drainQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { RunPosted(); }, Qt::QueuedConnection);
    }
}

void QtScheduler::RunPosted() {
    // Cleared before the loop, so a task that posts again schedules a fresh drain; tasks posted
    // during the loop also run in this same pass.
    drainQueued_ = false;
    while (!posted_.empty()) {
        Callback task = std::move(posted_.front());
        posted_.pop_front();
        task();
    }
}

void QtScheduler::Sleep(std::uint32_t ms) {
    QThread::msleep(ms);
}

bool QtScheduler::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    QDeadlineTimer deadline(static_cast<qint64>(timeoutMs));
    // Something must wake the nested loop to look at `done` and the deadline.
    QTimer wake;
    // Without a tick, WaitForMoreEvents could block past the deadline while nothing else happens.
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        RunPosted();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace corvale
