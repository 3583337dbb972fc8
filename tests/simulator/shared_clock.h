#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace corvale::test {

// A clock that moves only when told to and can be read from server threads while the test
// thread moves it.
class SharedManualClock final : public Clock {
public:
    explicit SharedManualClock(std::int64_t unixMs = 1710892800000) : unixMs_(unixMs) {}

    void Advance(std::int64_t ms) { elapsedMs_ += ms; }

    std::uint32_t MillisecondCounter() const override {
        return static_cast<std::uint32_t>(elapsedMs_.load());
    }
    std::int64_t ProcessClockMs() const override { return elapsedMs_.load(); }
    CalendarTime UtcNow() const override { return CalendarTimeFromUnixMs(unixMs_ + elapsedMs_); }
    CalendarTime LocalNow() const override { return UtcNow(); }

private:
    std::int64_t unixMs_;
    std::atomic<std::int64_t> elapsedMs_{0};
};

}  // namespace corvale::test
