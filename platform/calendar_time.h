#pragma once

#include <cstdint>

namespace corvale {

// A broken-down civil time, as the debug log, the start-up calendar line and file names need it.
struct CalendarTime {
    int year = 1970;
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int weekday = 4;  // 0 = Sunday .. 6 = Saturday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Civil time of `unixMs` milliseconds after 1970-01-01 00:00 UTC, shifted by `offsetMinutes`
// (0 gives UTC). Works for times before 1970 as well.
CalendarTime CalendarTimeFromUnixMs(std::int64_t unixMs, int offsetMinutes = 0);

}  // namespace corvale
