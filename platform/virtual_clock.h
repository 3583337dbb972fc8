#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace corvale {

// A clock that moves only when told to. All four time bases advance together from the values
// given at construction. Used by tests and by headless runs through `VirtualScheduler`.
class VirtualClock final : public Clock {
public:
    struct Start {
        std::uint32_t counter = 0;
        std::int64_t unixMs = 0;     // UTC at virtual time 0
        int localOffsetMinutes = 0;  // local time = UTC + this
    };

    VirtualClock() = default;
    explicit VirtualClock(const Start& start) : start_(start) {}

    // Virtual milliseconds elapsed since construction.
    std::uint64_t ElapsedMs() const { return elapsedMs_; }
    void Advance(std::uint64_t ms) { elapsedMs_.fetch_add(ms); }

    std::uint32_t MillisecondCounter() const override;
    std::int64_t ProcessClockMs() const override;
    CalendarTime UtcNow() const override;
    CalendarTime LocalNow() const override;

private:
    Start start_;
    // Read by capture threads too (per-frame time stamps) while the test's thread advances it.
    std::atomic<std::uint64_t> elapsedMs_{0};
};

}  // namespace corvale
