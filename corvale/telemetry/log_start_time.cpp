/*
 * Captures the moment a log starts as a matched pair of local and UTC calendar times, and converts
 * a UTC calendar time to a Julian date.
 */
#include "corvale/telemetry/log_start_time.h"

namespace corvale {

LogStartTime ReadLogStartTime(const Clock& clock) {
    LogStartTime start;
    // At most three tries. If every pair straddles a boundary, the last pair read is returned
    // anyway.
    for (int attempt = 0; attempt < 3; ++attempt) {
        start.utc = clock.UtcNow();
        start.local = clock.LocalNow();
        if (start.local.second == start.utc.second &&
            start.local.millisecond == start.utc.millisecond) {
            break;
        }
    }
    return start;
}

double JulianDate(const CalendarTime& utc) {
    int year = utc.year;
    int month = utc.month;
    // January and February count as months 13 and 14 of the previous year. `b` is the Gregorian
    // century correction.
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    const int a = year / 100;
    const int b = 2 - a + a / 4;
    return static_cast<int>(365.25 * (year + 4716)) + static_cast<int>(30.6001 * (month + 1)) +
           utc.day + utc.hour / 24.0 + utc.minute / 1440.0 + utc.second / 86400.0 +
           utc.millisecond / 86400000.0 + b - 1524.5;
}

}  // namespace corvale
