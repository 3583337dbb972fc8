/*
 * Keeps armed timers in a map keyed by identifier and posted tasks in a FIFO. The caller passes
 * the current time and runs one event per call, through RunOnePosted or FireOneDue.
 */
#include "platform/timer_queue.h"

#include <algorithm>
#include <utility>

namespace corvale {

void TimerQueue::Start(TimerId id, std::uint64_t nowMs, std::uint32_t periodMs, bool repeating,
                       Scheduler::Callback callback) {
    Entry entry;
    // A zero period becomes 10 ms, due at nowMs + 10; a restart replaces the old entry and gives
    // it a new sequence number.
    entry.periodMs = std::max(periodMs, Scheduler::kMinimumPeriodMs);
    entry.dueMs = nowMs + entry.periodMs;
    entry.repeating = repeating;
    entry.sequence = nextSequence_++;
    entry.callback = std::move(callback);
    timers_[static_cast<int>(id)] = std::move(entry);
}

void TimerQueue::Stop(TimerId id) {
    timers_.erase(static_cast<int>(id));
}

bool TimerQueue::IsRunning(TimerId id) const {
    return timers_.count(static_cast<int>(id)) != 0;
}

void TimerQueue::Post(Scheduler::Callback task) {
    posted_.push_back(std::move(task));
}

bool TimerQueue::RunOnePosted() {
    if (posted_.empty()) {
        return false;
    }
    // The task leaves the queue before it runs, so it may post further tasks without disturbing
    // this one.
    Scheduler::Callback task = std::move(posted_.front());
    posted_.pop_front();
    if (task) {
        task();
    }
    return true;
}

std::optional<std::uint64_t> TimerQueue::NextDueMs() const {
    std::optional<std::uint64_t> next;
    for (const auto& [id, entry] : timers_) {
        if (!next || entry.dueMs < *next) {
            next = entry.dueMs;
        }
    }
    return next;
}

bool TimerQueue::FireOneDue(std::uint64_t nowMs) {
    auto earliest = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.dueMs > nowMs) {
            continue;
        }
        // Among due timers the earliest due time wins, and equal times go to the lower sequence,
        // that is, the earlier start.
        if (earliest == timers_.end() || it->second.dueMs < earliest->second.dueMs ||
            (it->second.dueMs == earliest->second.dueMs &&
             it->second.sequence < earliest->second.sequence)) {
            earliest = it;
        }
    }
    if (earliest == timers_.end()) {
        return false;
    }
    // Rearm (or drop) before the call: the callback may stop or restart this very timer.
    Scheduler::Callback callback;
    if (earliest->second.repeating) {
        callback = earliest->second.callback;
        // The next due time counts from now, not from the missed due time: with period 500, a
        // timer due at 1000 that fires at 1700 is next due at 2200.
        earliest->second.dueMs = nowMs + earliest->second.periodMs;
    } else {
        callback = std::move(earliest->second.callback);
        timers_.erase(earliest);
    }
    if (callback) {
        callback();
    }
    return true;
}

}  // namespace corvale
