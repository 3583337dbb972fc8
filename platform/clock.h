#pragma once

#include <cstdint>

#include "platform/calendar_time.h"

namespace corvale {

// The time bases of the program. Code never reads the system time directly, so that tests and
// headless runs can use virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Free-running millisecond counter (start times, log times, guide-loop seconds). Unsigned
    // 32 bit: it wraps after about 49.7 days, so compare counter values by subtraction.
    virtual std::uint32_t MillisecondCounter() const = 0;

    // Milliseconds since the process started (elapsed-time columns, dither age).
    virtual std::int64_t ProcessClockMs() const = 0;

    // Civil time in UTC (debug-log stamps) and in the local time zone (file names, calendar
    // lines).
    virtual CalendarTime UtcNow() const = 0;
    virtual CalendarTime LocalNow() const = 0;
};

}  // namespace corvale
