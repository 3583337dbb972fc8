/*
 * Writes the fixed marker lines that open a run's debug log, close the main window's set-up and
 * end the run. It also builds the calendar text for the start line.
 */
#include "corvale/setup/session_log_markers.h"

#include <array>

#include "corvale/setup/app_version.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string CalendarLine(const CalendarTime& time) {
    const auto weekday = static_cast<std::size_t>(time.weekday) % kWeekdays.size();
    // Months run 1..12, so month + 11 maps 1 to Jan and 12 to Dec.
    const auto month = static_cast<std::size_t>(time.month + 11) % kMonths.size();
    // %2d pads a one-digit day with a blank, which keeps the line at 24 characters for a
    // four-digit year.
    return FormatC("%s %s %2d %02d:%02d:%02d %d", kWeekdays[weekday], kMonths[month], time.day,
                   time.hour, time.minute, time.second, time.year);
}

void StartDebugLog(DebugLog& log, const Clock& clock) {
    // Must come first: the truncation clears the last run before this run's first line.
    log.Start();
    log.Write("Start Debug");
    log.Write(CalendarLine(clock.LocalNow()));
    log.Write(FormatC("Corvale Version %d %d %d", kVersionMajor, kVersionMinor, kVersionPatch));
}

void WriteBeginSession(DebugLog& log) {
    log.Write("\n\n\nBegin Session\n");
    log.Write("\n\n\n");
}

void WriteEndDebug(DebugLog& log) {
    log.Write("Termination in App:InitInstance");
    log.Write("End Debug");
}

}  // namespace corvale
