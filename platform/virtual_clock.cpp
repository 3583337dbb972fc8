/*
 * Derives every reading from the construction values plus elapsedMs_.
 */
#include "platform/virtual_clock.h"

namespace corvale {

std::uint32_t VirtualClock::MillisecondCounter() const {
    // Wraps like a 32-bit counter: counter 4294967000 with 500 elapsed reads 204.
    return static_cast<std::uint32_t>(start_.counter + elapsedMs_);
}

std::int64_t VirtualClock::ProcessClockMs() const {
    return static_cast<std::int64_t>(elapsedMs_);
}

CalendarTime VirtualClock::UtcNow() const {
    return CalendarTimeFromUnixMs(start_.unixMs + static_cast<std::int64_t>(elapsedMs_));
}

CalendarTime VirtualClock::LocalNow() const {
    // The offset from Start is passed for every reading.
    return CalendarTimeFromUnixMs(start_.unixMs + static_cast<std::int64_t>(elapsedMs_),
                                  start_.localOffsetMinutes);
}

}  // namespace corvale
