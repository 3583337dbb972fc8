#pragma once

#include <cstdint>

#include "platform/calendar_time.h"
#include "platform/clock.h"

namespace corvale {

// The moment a log starts, in local time and UTC, both read at the same second and
// millisecond.
struct LogStartTime {
    CalendarTime local;
    CalendarTime utc;
};

// Reads both calendar times; when a second or millisecond boundary falls between the two
// reads they are read again, so the printed milliseconds belong to the printed second.
LogStartTime ReadLogStartTime(const Clock& clock);

// Julian date of a UTC calendar time, with milliseconds.
double JulianDate(const CalendarTime& utc);

}  // namespace corvale
