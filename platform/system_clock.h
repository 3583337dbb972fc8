#pragma once

#include <chrono>

#include "platform/clock.h"

namespace corvale {

// The machine's clocks. Construct it once at process start: the process clock counts from
// construction.
class SystemClock final : public Clock {
public:
    SystemClock();

    std::uint32_t MillisecondCounter() const override;
    std::int64_t ProcessClockMs() const override;
    CalendarTime UtcNow() const override;
    CalendarTime LocalNow() const override;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace corvale
