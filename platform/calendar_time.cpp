/*
 * Splits a millisecond timestamp into civil date and time fields with the C++20 chrono calendar.
 */
#include "platform/calendar_time.h"

#include <chrono>

namespace corvale {

CalendarTime CalendarTimeFromUnixMs(std::int64_t unixMs, int offsetMinutes) {
    using namespace std::chrono;
    // The offset is applied before the split, so it can move the date as well as the hour.
    const sys_time<milliseconds> t{milliseconds{unixMs} + minutes{offsetMinutes}};
    // floor rounds toward the earlier day, so negative times still give a non-negative time of
    // day: unixMs -1 becomes 1969-12-31 23:59:59.999.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> hms{t - day};
    CalendarTime c;
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    c.weekday = static_cast<int>(weekday{day}.c_encoding());
    c.hour = static_cast<int>(hms.hours().count());
    c.minute = static_cast<int>(hms.minutes().count());
    c.second = static_cast<int>(hms.seconds().count());
    c.millisecond = static_cast<int>(hms.subseconds().count());
    return c;
}

}  // namespace corvale
